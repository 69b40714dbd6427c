#include "framework/tokens/token_table.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>

#include "tav/logger.h"
#include "tav/platform/mutex.h"
#include "tav/platform/text.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {
namespace {

// Index i holds the name of identifier i + 1.
constexpr const wchar_t* kFixedTokenNames[kFixedTokenCount] = {
    L"TotalLaunchCount", L"ProductTitle", L"NumDays", L"TotalDays", L"Status",
    L"SN", L"SNF", L"ActivationCode", L"InstallationCode", L"ST",
    L"LC", L"License", L"SVRCKS", L"PCID", L"PCIDF",
    L"LangPath", L"LangCode", L"RegTrigger", L"RTO", L"SourceID",
    L"IsProduct", L"HWID", L"IsRegistered", L"DELLCUSTID", L"DELLPRODUCT",
    L"DELLSERVICETAG", L"FeatureID", L"Version", L"RegType", L"RegOver",
    L"AppContext", L"HDID", L"ExtensionPeriod", L"ProfileID", L"UserID",
    L"SubscriptionID", L"SubscriptionReminderDays", L"SubscriptionReminderShow", L"PSN", L"PST",
    L"RuntimeEvent", L"MachineID", L"trialtrackingid", L"ibrtrackingid", L"MajorVersion",
    L"EmailStatus", L"SubscriptionClassification", L"storage", L"MajorandMinorVersion",
    L"SubscriptionCurrentVersion",
    L"SubscriptionLastUsedVersion",
};

constexpr wchar_t kDuplicateMessage[] = L"Token Name Duplicated: ";
constexpr int kDuplicateLogLevel = 2;

// Hash and equality that fold case themselves, so a lookup needs no lower-cased
// copy of the candidate name. Keys are stored lower-cased all the same, which is
// what the duplicate message shows.
struct NoCaseHash {
  using is_transparent = void;
  size_t operator()(std::wstring_view text) const {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (wchar_t c : text) {
      hash ^= static_cast<uint32_t>(platform::ToLowerChar(c));
      hash *= 1099511628211ull;
    }
    return static_cast<size_t>(hash);
  }
};

struct NoCaseEqual {
  using is_transparent = void;
  bool operator()(std::wstring_view a, std::wstring_view b) const {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
             return x == y || platform::ToLowerChar(x) == platform::ToLowerChar(y);
           });
  }
};

struct Table {
  std::unordered_map<std::wstring, int, NoCaseHash, NoCaseEqual> ids;
  // Longest name in the table: a longer candidate (a whole XML start tag, say)
  // is refused without hashing it.
  size_t longest = 0;

  Table() {
    ids.reserve(kFixedTokenCount * 2);
    for (int id = 1; id <= kFixedTokenCount; ++id) Insert(kFixedTokenNames[id - 1], id);
  }
  // False when the name was present; the earlier entry stays.
  bool Insert(std::wstring_view name, int id) {
    auto [it, inserted] = ids.try_emplace(WStringEx(name).Lower(), id);
    if (inserted) longest = std::max(longest, name.size());
    return inserted;
  }
  int Find(std::wstring_view name) const {
    if (name.size() > longest) return kTokenNone;
    auto it = ids.find(name);
    return it == ids.end() ? kTokenNone : it->second;
  }
};

struct TableState {
  platform::SharedMutex mutex;
  std::unique_ptr<Table> table GUARDED_BY(mutex) PT_GUARDED_BY(mutex);  // null until first use
};

TableState& State() {
  static TableState state;
  return state;
}

Table& BuiltTable(TableState& state) REQUIRES(state.mutex) {
  if (!state.table) state.table = std::make_unique<Table>();
  return *state.table;
}

}  // namespace

const wchar_t* FixedTokenName(int id) {
  if (id < 1 || id > kFixedTokenCount) return nullptr;
  return kFixedTokenNames[id - 1];
}

int LookupToken(std::wstring_view name) {
  TableState& state = State();
  {
    platform::ReaderMutexLock lock(state.mutex);
    if (state.table) return state.table->Find(name);
  }
  platform::WriterMutexLock lock(state.mutex);
  return BuiltTable(state).Find(name);
}

bool RegisterToken(std::wstring_view name, int id) {
  if (name.empty()) return false;
  TableState& state = State();
  bool inserted;
  {
    platform::WriterMutexLock lock(state.mutex);
    inserted = BuiltTable(state).Insert(name, id);
  }
  // Logged outside the lock: the log writes a file.
  if (!inserted) CTAVLogger::Log(kDuplicateMessage + WStringEx(name).Lower(), kDuplicateLogLevel);
  return inserted;
}

void ReleaseTokenTable() {
  TableState& state = State();
  platform::WriterMutexLock lock(state.mutex);
  state.table.reset();
}

}  // namespace MRTTAV
