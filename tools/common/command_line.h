// The command lines of our own tools, parsed by CLI11: each tool declares its
// options on a CLI::App and keeps its own usage text (the pages in docs/ show
// it). What CLI11 does not know is left to the tool in the order given: the
// command's words, Inboxer's identity switches ("-c1111", "/S2222") and unknown
// options, so that each tool says in its own words what is wrong.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "tools/common/product.h"

namespace MRTTAV::tools {

// An app that prints nothing itself and stops at nothing it does not know:
// "-h", "--help" and "/?" set `help`; other arguments are left in order
// (ParseArguments). Options keep their last value when given twice.
void PrepareApp(CLI::App& app, bool* help);

// An option that takes a value (next, or after "="), kept in `target` as wide text.
CLI::Option* AddWideOption(CLI::App& app, const std::string& name, std::wstring* target);

// The options that name the product's files: "--ini FILE" and "--registry-key
// KEY". Its identity switches come in the arguments left (TakeIdentitySwitch).
void AddProductOptions(CLI::App& app, ProductIdentity* identity);

// Parses `arguments` (the program name left out) with `app`. False, with `error`
// naming the option and what it lacks ("--port needs a value"), when CLI11
// refuses them. `left` gets what no option of `app` took, in order.
bool ParseArguments(CLI::App& app, const std::vector<std::string>& arguments,
                    std::vector<std::string>* left, std::string* error);

// The same for wide arguments, as the programs that work on a product take them.
bool ParseArguments(CLI::App& app, const std::vector<std::wstring>& arguments,
                    std::vector<std::wstring>* left, std::wstring* error);

}  // namespace MRTTAV::tools
