// tavmsg's command line: the product's identity, the output form and one
// subcommand with its arguments.
//
//   tavmsg [-c<license>] [-s<source>] [-l<language>] [--ini FILE]
//          [--registry-key KEY] [--contexts IDS] [--json] COMMAND [ARGS]
//
// The identity switches are Inboxer's: "-" or "/", the letter in any case, the
// value attached and lower-cased. Options may come before or after the command.
#pragma once

#include <string>
#include <vector>

#include "tools/common/product.h"

namespace MRTTAV::tavmsg {

enum class Command { kNone, kList, kWhy, kEval, kPush, kJobs, kJobsTrigger };

struct Options {
  bool help = false;
  bool version = false;
  bool json = false;
  tools::ProductIdentity product;
  std::wstring contexts;
  Command command = Command::kNone;
  // list
  bool preloaded = false;
  std::wstring type;
  // why: the id; eval: the expression
  std::wstring argument;
  // push: 0 launch, 1 exit, 2 other; which: 0 both, 1 bubble, 2 popup
  int phase = 0;
  int which = 0;
  // jobs trigger: 0 launch, 1 exit, 3 logon
  int trigger = 0;
};

// False, with `error` saying what is wrong, for a wrong call.
bool ParseOptions(const std::vector<std::wstring>& arguments, Options* options,
                  std::wstring* error);

const char* UsageText();

}  // namespace MRTTAV::tavmsg
