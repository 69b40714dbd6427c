// The policy store: three policy files, their merge by timestamp and condition,
// and writes into the machine or the user file.
#include "framework/tracking/msg_policy_store.h"

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <string>
#include <utility>

#include "tav/folders.h"
#include "tav/platform/clock.h"
#include "framework/tracking/policy_file_format.h"
#include "framework/names/file_names.h"

namespace MRTTAV {

namespace names = policy_file;

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// A timestamp attribute as a 64-bit number the way the C runtime's wide
// string-to-integer conversion reads it: leading blanks, an optional sign, the
// digits up to the first other character; 0 when there are none, the nearest
// limit when the number does not fit.
int64_t ParseTimestamp(std::wstring_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  constexpr uint64_t kMaxMagnitude = uint64_t{std::numeric_limits<int64_t>::max()} + 1;
  uint64_t magnitude = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    const auto digit = static_cast<uint64_t>(text[i] - L'0');
    magnitude = magnitude > (kMaxMagnitude - digit) / 10 ? kMaxMagnitude : magnitude * 10 + digit;
  }
  if (negative) {
    return magnitude == kMaxMagnitude ? std::numeric_limits<int64_t>::min()
                                      : -static_cast<int64_t>(magnitude);
  }
  return magnitude >= kMaxMagnitude ? std::numeric_limits<int64_t>::max()
                                    : static_cast<int64_t>(magnitude);
}

// The first policy element of the type, in document order. The type is
// compared here instead of inside the XPath, so a type with quotes in it can
// neither break the query nor widen it.
XmlNode FindPolicy(const XmlDocument& document, std::wstring_view type) {
  for (XmlNode policy : document.SelectNodes(names::kPoliciesXPath)) {
    if (policy.HasAttribute(names::kTypeAttribute) &&
        policy.GetAttribute(names::kTypeAttribute) == type) {
      return policy;
    }
  }
  return XmlNode();
}

// The user's and the machine's policy, the later change first; the user's first
// when both changed at the same second. Either may be null.
std::pair<XmlNode, XmlNode> OrderByTimestamp(XmlNode user, XmlNode machine) {
  if (user && machine &&
      ParseTimestamp(machine.GetAttribute(names::kTimestampAttribute)) >
          ParseTimestamp(user.GetAttribute(names::kTimestampAttribute))) {
    return {machine, user};
  }
  return {user, machine};
}

bool ConditionHolds(const XmlDocument& condition, XmlNode policy) {
  const std::wstring when = policy.GetAttribute(names::kWhenAttribute);
  return when.empty() || !condition.SelectSingleNode(when).IsNull();
}

// The document's `policylist` root, created (with the XML declaration) when the
// document has no root at all; null when another element is the root.
XmlNode PolicyListOf(XmlDocument& document) {
  XmlNode list = document.SelectSingleNode(names::kPolicyListXPath);
  if (list || document.Root()) return list;
  list = document.CreateElement(names::kPolicyListElement);
  if (!list || !list.SetAttribute(names::kVersionAttribute, names::kPolicyListVersion)) {
    return XmlNode();
  }
  document.SetXmlDeclaration(true);
  return document.AppendChild(list);
}

// Appends <policy type=... value="" when="" timestamp=""/>; null when the
// document holds no policy list or the type cannot be stored as given (XML has
// no place for some control characters).
XmlNode AppendPolicy(XmlDocument& document, const WStringEx& type) {
  XmlNode list = PolicyListOf(document);
  if (!list) return XmlNode();
  XmlNode policy = document.CreateElement(names::kPolicyElement);
  if (!policy || !policy.SetAttribute(names::kTypeAttribute, type) ||
      policy.GetAttribute(names::kTypeAttribute) != type) {
    return XmlNode();
  }
  for (const wchar_t* name :
       {names::kValueAttribute, names::kWhenAttribute, names::kTimestampAttribute}) {
    if (!policy.SetAttribute(name, L"")) return XmlNode();
  }
  return list.AppendChild(policy);
}

}  // namespace

CMsgPolicyStore::CMsgPolicyStore() : CMsgPolicyStore(Clock()) {}

CMsgPolicyStore::CMsgPolicyStore(Clock clock) : clock_(std::move(clock)) {}

CMsgPolicyStore::~CMsgPolicyStore() = default;

void CMsgPolicyStore::SetFolder(PolicyFile& file, const WStringEx& folder) {
  file.folder_pending = true;
  if (folder.empty()) {
    file.folder.clear();
    file.path.clear();
    return;
  }
  file.folder = folder;
  if (file.folder.back() != L'/') file.folder.push_back(L'/');
  file.path = file.folder + kPolicyFileName;
}

void CMsgPolicyStore::SetFolders(const WStringEx& product_folder) {
  platform::MutexLock lock(mutex_);
  try {
    SetFolder(product_, product_folder);
  } catch (const std::exception&) {
    product_.folder.clear();
    product_.path.clear();
  }
}

void CMsgPolicyStore::SetMachineFolder(const WStringEx& folder) {
  platform::MutexLock lock(mutex_);
  try {
    SetFolder(machine_, folder);
  } catch (const std::exception&) {
    machine_.folder.clear();
    machine_.path.clear();
  }
}

void CMsgPolicyStore::SetUserFolder(const WStringEx& folder) {
  platform::MutexLock lock(mutex_);
  try {
    SetFolder(user_, folder);
  } catch (const std::exception&) {
    user_.folder.clear();
    user_.path.clear();
  }
}

void CMsgPolicyStore::LoadFile(PolicyFile& file) {
  file.document = XmlDocument();
  // A document that parses but holds something other than a policy list is as
  // unusable as one that does not parse; both read as the empty list, and the
  // next write replaces the file with a proper one.
  if (FileExists(file.path) && file.document.LoadFile(file.path).ok() &&
      file.document.SelectSingleNode(names::kPolicyListXPath)) {
    return;
  }
  file.document.LoadXml(names::kEmptyPolicyList);
}

bool CMsgPolicyStore::Load() {
  platform::MutexLock lock(mutex_);
  loaded_ = false;
  try {
    condition_ = XmlDocument();
    LoadFile(product_);
    LoadFile(machine_);
    LoadFile(user_);
    loaded_ = true;
  } catch (const std::exception&) {
    loaded_ = false;
  }
  return loaded_;
}

bool CMsgPolicyStore::ReloadFiles() {
  platform::MutexLock lock(mutex_);
  if (!loaded_) return false;
  try {
    LoadFile(product_);
    LoadFile(machine_);
    LoadFile(user_);
  } catch (const std::exception&) {
    loaded_ = false;
  }
  return loaded_;
}

bool CMsgPolicyStore::IsLoaded() const {
  platform::MutexLock lock(mutex_);
  return loaded_;
}

void CMsgPolicyStore::SetConditionDocument(const WStringEx& xml) {
  platform::MutexLock lock(mutex_);
  if (!loaded_) return;
  try {
    if (!condition_.LoadXml(xml).ok()) loaded_ = false;
  } catch (const std::exception&) {
    loaded_ = false;
  }
}

WStringEx CMsgPolicyStore::EffectivePolicy(const WStringEx& type) const {
  const auto [first, second] =
      OrderByTimestamp(FindPolicy(user_.document, type), FindPolicy(machine_.document, type));
  const std::array<XmlNode, 3> candidates = {first, second,
                                             FindPolicy(product_.document, type)};
  for (XmlNode candidate : candidates) {
    if (!candidate || !ConditionHolds(condition_, candidate)) continue;
    if (candidate.HasAttribute(names::kValueAttribute)) {
      return candidate.GetAttribute(names::kValueAttribute);
    }
  }
  return WStringEx();
}

WStringEx CMsgPolicyStore::GetPolicy(const WStringEx& type) const {
  platform::MutexLock lock(mutex_);
  if (!loaded_) return WStringEx();
  try {
    return EffectivePolicy(type);
  } catch (const std::exception&) {
    return WStringEx();
  }
}

bool CMsgPolicyStore::GetPolicy(const WStringEx& type, wchar_t* buffer, size_t& size) const {
  const WStringEx value = GetPolicy(type);
  const size_t capacity = size;
  size = value.size();
  if (buffer == nullptr) return true;
  if (value.size() >= capacity) return false;
  std::copy(value.begin(), value.end(), buffer);
  buffer[value.size()] = L'\0';
  return true;
}

int64_t CMsgPolicyStore::Now() const { return clock_ ? clock_() : platform::NowSeconds(); }

bool CMsgPolicyStore::WritePolicy(PolicyFile& file, const WStringEx& type, const WStringEx& value,
                                  bool renew_timestamp) {
  if (file.path.empty()) return false;
  // Cleared only once the folder is there, so a folder that could not be made
  // now is tried again by the next write.
  if (file.folder_pending && CreateFolderTree(file.folder).ok()) file.folder_pending = false;

  XmlNode policy = FindPolicy(file.document, type);
  if (!policy) policy = AppendPolicy(file.document, type);
  if (!policy) return false;

  const bool when_differs = !policy.GetAttribute(names::kWhenAttribute).empty();
  const bool value_differs = policy.GetAttribute(names::kValueAttribute) != value;
  if (renew_timestamp || when_differs || value_differs) {
    policy.SetAttribute(names::kTimestampAttribute, std::to_wstring(Now()));
  }
  if (when_differs) policy.SetAttribute(names::kWhenAttribute, L"");
  if (value_differs) policy.SetAttribute(names::kValueAttribute, value);
  // Saved as SaveXmlDocument saves, without its log line: the store logs nothing.
  ClearReadOnlyAttribute(file.path);
  return file.document.Save(file.path);
}

bool CMsgPolicyStore::SetPolicy(const WStringEx& type, const WStringEx& value, bool from_server) {
  platform::MutexLock lock(mutex_);
  if (!loaded_ || type.empty()) return false;
  try {
    // The user's own choices always count as a fresh decision; the server's
    // only when they change something, so that resending the same policy does
    // not let it overtake a later choice of the user.
    return from_server ? WritePolicy(machine_, type, value, /*renew_timestamp=*/false)
                       : WritePolicy(user_, type, value, /*renew_timestamp=*/true);
  } catch (const std::exception&) {
    return false;
  }
}

WStringEx CMsgPolicyStore::ProductFilePath() const {
  platform::MutexLock lock(mutex_);
  return product_.path;
}

WStringEx CMsgPolicyStore::MachineFilePath() const {
  platform::MutexLock lock(mutex_);
  return machine_.path;
}

WStringEx CMsgPolicyStore::UserFilePath() const {
  platform::MutexLock lock(mutex_);
  return user_.path;
}

}  // namespace MRTTAV
