// Page commands: the "tavcmd://" URLs a message page navigates to when it asks the
// framework to act (tavcmd://FullBrowse?url=...), parsed into a TAVCommand.
//
// Syntax: "tavcmd://" NAME ["/"] ["?" PARAMS], the whole URL %-unescaped once
// before anything is read, so an escaped "?" or "&" already separates. NAME is one
// of the command table's names, compared ignoring case over its own length and
// ended by the end of the text, "?" or "/". PARAMS are pairs NAME=VALUE split at
// "&"; a value that starts with "'" or a double quote runs to the next such quote
// (so it may hold "&" and "?"), and the character after the closing quote is
// skipped. Names are unescaped and lowercased, values unescaped; a later pair of
// the same name replaces the earlier one; text without "=" ends the pairs.
//
// ParseTAVCommand is total: any text gives a command (id -2 when it is no command
// URL at all, -1 when it names no known command) and nothing it reads can make it
// fail. It is the entry point a fuzz target calls.
#pragma once

#include <map>
#include <string_view>

#include "tav/wstring_ex.h"

namespace MRTTAV {

// Command ids: positions in the command table. The gaps are reserved ids without a
// name or an effect.
enum TAVCommandId : int {
  kCmdNotCommand = -2,
  kCmdUnknown = -1,
  kCmdBrowse = 0,
  kCmdContainerLoaded = 1,
  kCmdFrameLoaded = 2,
  kCmdFrameDataLoaded = 3,
  kCmdNext = 4,
  kCmdPrevious = 5,
  kCmdCancel = 6,
  kCmdContinue = 7,
  kCmdSetSequence = 11,
  kCmdSetLastSequence = 12,
  kCmdCanContinue = 13,
  kCmdStoreParam = 14,
  kCmdIncrementCounter = 15,
  kCmdResetCounter = 16,
  kCmdSetCookie = 18,
  kCmdHideMe = 20,
  kCmdConnect = 21,
  kCmdSetSchedule = 22,
  kCmdCallScriptFunc = 23,
  kCmdFullBrowse = 26,
  kCmdShowMsgDetail = 27,
  kCmdDLX = 28,
  kCmdLaunchMsgPrivacyDialog = 31,
  kCmdOpenDoc = 32,
  kCmdAddTrackingData = 34,
  kCmdCheckForUpdates = 35,
  kCmdStartRCMoveWindow = 36,
  kCmdReplaceToken = 39,
  kCmdShowMe = 40,
};
inline constexpr int kLastCommandId = 40;

// The name of a command id as the table writes it; empty for reserved ids and ids
// outside the table.
WStringEx GetCommandName(int id);

struct TAVCommand {
  int id = kCmdNotCommand;
  std::map<WStringEx, WStringEx> parameters;  // names lowercased
  WStringEx page_url;                         // the document that issued it
  WStringEx parameter_text;                   // after the "?", unparsed (but unescaped)

  // The value of a parameter (its name lowercased); empty when absent.
  WStringEx Get(std::wstring_view name) const;
  bool Has(std::wstring_view name) const;
  WStringEx Name() const { return GetCommandName(id); }
};

TAVCommand ParseTAVCommand(std::wstring_view url, std::wstring_view page_url);

// %XX escapes decoded: a run of escapes that forms UTF-8 becomes its characters,
// any other escaped byte the character of that code (as Windows' unescaping does).
// A "%" not followed by two hex digits stays as it is.
WStringEx UrlUnescape(std::wstring_view text);

// "yes"/"true" and "no"/"false", ignoring case; any other value is neither.
bool IsYes(std::wstring_view value);
bool IsNo(std::wstring_view value);

}  // namespace MRTTAV
