#include "tav/logger.h"

#include <atomic>
#include <string>

#include "tav/folders.h"
#include "framework/base/log_settings.h"
#include "tav/registry.h"
#include "tav/platform/clock.h"
#include "tav/platform/files.h"
#include "tav/platform/locations.h"
#include "tav/platform/text.h"
#include "framework/names/file_names.h"
#include "tav/registry_names.h"

namespace MRTTAV {
namespace {

constexpr wchar_t kHeaderText[] =
    L"\r\n\r\n***************** New Log **************************\r\n\r\n"
    L"Start time: %s\r\n\r\nModule: %s\r\n";
// An entry of its own after the header: tools that recognise a new log by the
// header's fixed text still match it.
constexpr wchar_t kVersionText[] = L"TAV version: " TAV_VERSION;
constexpr wchar_t kEntryTemplate[] = L"%s   %s\r\n";
constexpr wchar_t kElapsedTimeTemplate[] = L" elapsed time: %.3f seconds";

// The process-wide log state. Everything but `initialized` is written only while
// `initialized` is false (by Initialize, before other threads log) and read only
// after it was seen true.
struct LogState {
  std::atomic<bool> initialized{false};
  bool enabled = true;
  bool performance_log = true;
  int logging_level = 0;
  WStringEx path;
  WStringEx settings_folder;  // test override of the executable's folder
  std::atomic<LogClockTime (*)()> clock{nullptr};
};

LogState& State() {
  static LogState* state = new LogState();  // never freed: timers may log at exit
  return *state;
}

LogClockTime Now() {
  if (auto clock = State().clock.load()) return clock();
  platform::TimeWithMilliseconds now = platform::NowWithMilliseconds();
  return {now.seconds, now.milliseconds};
}

WStringEx TimeStamp() {
  return platform::FormatLocalTime(platform::NowSeconds(), platform::kLogTimeFormat);
}

WStringEx SlotPath(const WStringEx& folder, int slot) {
  return WStringEx::Format(kLogFileTemplate, folder, slot);
}

// The first slot whose file is missing, or 0 when all are there.
int ChooseSlot(const WStringEx& folder) {
  int slot = 0;
  while (slot < kLogSlotCount && FileExists(SlotPath(folder, slot))) ++slot;
  return slot % kLogSlotCount;
}

// Appends one entry, or drops it when the file cannot be had right now.
void WriteEntry(const LogState& state, std::wstring_view text, int level) {
  if (!state.enabled || level > state.logging_level) return;
  const std::wstring_view line = text.substr(0, text.find(L'\0'));
  const std::string bytes = platform::WideToNarrow(WStringEx::Format(kEntryTemplate, TimeStamp(), line));
  platform::ExclusiveFile file;
  if (file.Open(state.path, platform::ExclusiveFile::Mode::kAppendAlways).ok()) file.Append(bytes);
}

void SetUp(LogState& state) {
  uint32_t disable = 0;
  if (RegReadNumber(HKEY_LOCAL_MACHINE, kLogRegistryKey, kDisableLogValue, disable) &&
      disable == 1) {
    state.enabled = false;
    return;
  }
  const WStringEx folder = platform::TempFolder();
  if (folder.empty()) {
    state.enabled = false;
    return;
  }
  const int slot = ChooseSlot(folder);
  // Slot 3 removes TAVLog4.txt, not TAVLog0.txt: after a full round the oldest log
  // is the one overwritten next, and slot 0 keeps growing.
  platform::DeleteFile(SlotPath(folder, slot + 1));
  state.path = SlotPath(folder, slot);
  const LogSettings settings = ReadLogSettings(
      state.settings_folder.empty() ? WStringEx(platform::ExecutableFolder()) : state.settings_folder);
  state.performance_log = settings.performance_log;
  state.logging_level = settings.logging_level;
  WriteEntry(state, WStringEx::Format(kHeaderText, TimeStamp(), platform::ExecutablePath()), 0);
  WriteEntry(state, kVersionText, 0);
}

}  // namespace

bool CTAVLogger::Initialize() {
  LogState& state = State();
  if (state.initialized.load(std::memory_order_acquire)) return true;
  try {
    SetUp(state);
  } catch (...) {
    // Whatever was reached stands; the log never stops its caller.
  }
  state.initialized.store(true, std::memory_order_release);
  return true;
}

void CTAVLogger::Log(std::wstring_view text, int level) {
  const LogState& state = State();
  if (!state.initialized.load(std::memory_order_acquire)) return;
  try {
    WriteEntry(state, text, level);
  } catch (...) {
    // A lost line.
  }
}

void CTAVLogger::Log(const wchar_t* text, int level) {
  if (text != nullptr) Log(std::wstring_view(text), level);
}

int CTAVLogger::GetLoggingLevel() { return State().logging_level; }

bool CTAVLogger::IsPerformanceLogOn() { return State().performance_log; }

WStringEx CTAVLogger::GetLogFilePath() {
  const LogState& state = State();
  return state.initialized.load(std::memory_order_acquire) && state.enabled ? state.path
                                                                            : WStringEx();
}

void CTAVLogger::ResetForTesting() {
  LogState& state = State();
  state.initialized = false;
  state.enabled = true;
  state.performance_log = true;
  state.logging_level = 0;
  state.path.clear();
  state.settings_folder.clear();
  state.clock = nullptr;
}

void CTAVLogger::SetSettingsFolderForTesting(const WStringEx& folder) {
  State().settings_folder = folder;
}

void SetPerformanceClockForTesting(LogClockTime (*now)()) { State().clock = now; }

WStringEx FormatElapsedTimeText(std::wstring_view label, LogClockTime start, LogClockTime end) {
  const int64_t milliseconds = (end.seconds - start.seconds) * 1000 +
                               (int64_t{end.milliseconds} - int64_t{start.milliseconds});
  WStringEx suffix = WStringEx::Format(kElapsedTimeTemplate, static_cast<double>(milliseconds) / 1000.0);
  const size_t room = kPerformanceLineCapacity - 1;
  if (suffix.size() >= room) return suffix.Left(room);
  return WStringEx(label.substr(0, room - suffix.size())) + suffix;
}

CTAVPerformanceLogger::CTAVPerformanceLogger(const wchar_t* label) : label_(label) {
  const LogClockTime now = Now();
  start_seconds_ = now.seconds;
  start_milliseconds_ = now.milliseconds;
}

CTAVPerformanceLogger::~CTAVPerformanceLogger() {
  if (!CTAVLogger::IsPerformanceLogOn()) return;
  try {
    CTAVLogger::Log(FormatElapsedTimeText(label_, {start_seconds_, start_milliseconds_}, Now()), 0);
  } catch (...) {
    // A destructor never throws; the line is lost.
  }
}

}  // namespace MRTTAV
