// The product tavmsg inspects: the settings of its Inboxer.ini, and a messaging
// system with the product context made from them and the identity of the
// command line, as Inboxer makes it (without counting a launch or retrieving).
#pragma once

#include <memory>
#include <string>

#include "tav/messaging_system.h"
#include "tools/tavmsg/command_line.h"

namespace MRTTAV::tavmsg {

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
// False, with `error` saying why, when it cannot be read.
bool ReadProductSettings(const std::wstring& path, ProductSettings* settings,
                         std::wstring* error);

// The ini file tavmsg reads: `--ini`, else Inboxer.ini beside tavmsg, else
// ../lib/tav/Inboxer.ini from tavmsg's folder (the installed layout).
std::wstring ChooseIniFile(const Options& options);

struct ShutdownSystem {
  void operator()(IMessagingSystem* system) const { system->Shutdown(0); }
};
using SystemPtr = std::unique_ptr<IMessagingSystem, ShutdownSystem>;

// The messaging system with the product context; null, with `error` saying why,
// when it cannot be made.
SystemPtr OpenProduct(const Options& options, std::wstring* error);

}  // namespace MRTTAV::tavmsg
