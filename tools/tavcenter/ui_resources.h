// The product's UI resources as tavcenter gives them to the framework: the pages
// by resource name in the product's pages folder, and its texts from a strings
// file beside the pages, "strings.ini":
//
//   ; comment
//   58=Do you want to cancel?
//   88=https://www.example.com/
//
// one "number=text" a line (UTF-8; blanks around the number and the text are
// dropped, lines of another form ignored). The texts a page command asks for, 12
// (cannot connect), 24 (administrators only) and 58 (do you want to cancel), have
// English texts of ours when the file has none; 88 (the address a connection
// test reaches) is the product's own and is empty without the file.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "tav/page_host.h"

namespace MRTTAV::tavcenter {

inline constexpr wchar_t kStringsFile[] = L"strings.ini";

class UiFolderResources final : public ITAVUIResources {
 public:
  // Reads `ui_folder`/strings.ini once; a missing or unreadable file leaves the
  // texts of ours.
  explicit UiFolderResources(std::wstring ui_folder);

  // The full path of the page's file below the pages folder ("msgcenter" →
  // MsgCenter.htm, "msgarchive", "optinout", "update", "rc_container"); empty for
  // another name or when the file is missing.
  WStringEx GetPage(const WStringEx& resource_name) override;
  WStringEx GetString(uint32_t id) override;
  WStringEx GetUIFolder() override;

 private:
  std::wstring folder_;
  std::map<uint32_t, WStringEx> strings_;
};

// The texts of a strings file's `content` (see above).
std::map<uint32_t, WStringEx> ParseStrings(const std::string& content);

}  // namespace MRTTAV::tavcenter
