// The product a tool works on: the settings of its Inboxer.ini, and a messaging
// system with the product context made from them and the identity of the
// command line, as Inboxer makes it (without counting a launch or retrieving).
#pragma once

#include <memory>
#include <string>

#include "tav/messaging_system.h"
#include "tav/platform/status.h"

namespace MRTTAV::tools {

// Which product, as the command line names it.
struct ProductIdentity {
  std::wstring license;
  std::wstring source;
  std::wstring language;
  std::wstring ini_file;      // empty: the default places
  std::wstring registry_key;  // empty: the ini file's
};

// Takes Inboxer's identity switches ("-c1111", "/S2222", "-len": the letter in any
// case, the value attached and lower-cased) into `identity`; false for any other
// argument.
bool TakeIdentitySwitch(const std::wstring& argument, ProductIdentity* identity);

// The six settings of Inboxer.ini that the product context takes.
struct ProductSettings {
  std::wstring folder;  // the ini file's folder: the product's module folder
  std::wstring dllname;
  std::wstring registrykey;
  std::wstring dtafilename;
  std::wstring productid;
  std::wstring langdir;
  std::wstring nlrdllname;
};

// Reads `path` ("key=value" lines; keys compared without case, values kept).
platform::StatusOr<ProductSettings> ReadProductSettings(const std::wstring& path);

// The ini file a tool reads: `--ini`, else Inboxer.ini beside the program, else
// ../lib/tav/Inboxer.ini from the program's folder (the installed layout).
std::wstring ChooseIniFile(const ProductIdentity& identity);

struct ShutdownSystem {
  void operator()(IMessagingSystem* system) const { system->Shutdown(0); }
};
using SystemPtr = std::unique_ptr<IMessagingSystem, ShutdownSystem>;

// The messaging system with the product context, or why it cannot be made.
platform::StatusOr<SystemPtr> OpenProduct(const ProductIdentity& identity);

}  // namespace MRTTAV::tools
