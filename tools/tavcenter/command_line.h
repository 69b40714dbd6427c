// tavcenter's command line: the product's identity, as the console and tavmsg
// take it, and where and how to serve.
//
//   tavcenter [-c<license>] [-s<source>] [-l<language>] [--ini FILE]
//             [--registry-key KEY] [--ui FOLDER] [--port N] [--no-browser]
//             [--launch | --exit] [--workflow NAME]
#pragma once

#include <string>
#include <vector>

#include "tools/common/product.h"

namespace MRTTAV::tavcenter {

struct Options {
  bool help = false;
  bool version = false;
  // The product, named as tavmsg and the console name it.
  tools::ProductIdentity product;
  std::wstring ui_folder;  // empty: TAVUI beside the ini file
  int port = 0;            // 0: an ephemeral port
  bool open_browser = true;
  // --launch 0, --exit 1: show the push message of the product's launch or exit
  // instead of the message center; -1 for none.
  int push_phase = -1;
  std::wstring workflow;   // the wizard to open; empty: the message center
};

// False, with `error` saying what is wrong, for a wrong call.
bool ParseOptions(const std::vector<std::wstring>& arguments, Options* options,
                  std::wstring* error);

const char* UsageText();

}  // namespace MRTTAV::tavcenter
