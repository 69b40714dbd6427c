// A policy store over three policy folders below a fresh TAV_ROOT, with a clock
// the test sets, and helpers to write and inspect policy files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/cache/xml_helpers.h"
#include "framework/tracking/msg_policy_store.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::testing {

// A policy file holding the given <policy .../> elements.
inline std::string PolicyList(const std::string& policies) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><policylist version=\"1\">" + policies +
         "</policylist>";
}

// What one policy element of a written file holds.
struct StoredPolicy {
  bool found = false;
  std::wstring value, when, timestamp;
};

class PolicyTest : public TempRootTest {
 protected:
  PolicyTest() : store_([this] { return now_; }) { SetFolders(store_); }

  void SetFolders(CMsgPolicyStore& store) const {
    store.SetFolders(Folder("product"));
    store.SetMachineFolder(Folder("common/Mirat/Messages/LIC_SRC"));
    store.SetUserFolder(Folder("user/Mirat/Messages/LIC_SRC"));
  }

  std::wstring Folder(const std::string& relative) const {
    return (root_.path() / relative).wstring() + L"/";
  }
  std::filesystem::path ProductFile() const { return root_.path() / "product/Message.policy"; }
  std::filesystem::path MachineFile() const {
    return root_.path() / "common/Mirat/Messages/LIC_SRC/Message.policy";
  }
  std::filesystem::path UserFile() const {
    return root_.path() / "user/Mirat/Messages/LIC_SRC/Message.policy";
  }

  // Writes the files that are given (nullopt: no file) and loads the store.
  void LoadFiles(const std::optional<std::string>& user, const std::optional<std::string>& machine,
                 const std::optional<std::string>& product) {
    std::error_code ignored;
    for (const auto& [content, path] :
         {std::pair{user, UserFile()}, std::pair{machine, MachineFile()},
          std::pair{product, ProductFile()}}) {
      std::filesystem::remove(path, ignored);
      if (content) WriteFileBytes(path, *content);
    }
    ASSERT_TRUE(store_.Load());
  }

  // The first policy of the type in a file as written, parsed afresh.
  static StoredPolicy ReadStored(const std::filesystem::path& file, const std::wstring& type) {
    StoredPolicy stored;
    XmlDocument document;
    if (!document.LoadFile(file.wstring()).ok()) return stored;
    for (XmlNode policy : document.SelectNodes(L"/policylist/policy")) {
      if (policy.GetAttribute(L"type") != type) continue;
      stored.found = true;
      stored.value = policy.GetAttribute(L"value");
      stored.when = policy.GetAttribute(L"when");
      stored.timestamp = policy.GetAttribute(L"timestamp");
      break;
    }
    return stored;
  }

  // Names in the file's folder other than the file itself (left-over
  // temporary files of a write).
  static std::vector<std::string> OthersBeside(const std::filesystem::path& file) {
    std::vector<std::string> others;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
      if (entry.path().filename() != file.filename()) others.push_back(entry.path().filename());
    }
    return others;
  }

  int64_t now_ = 1000;
  CMsgPolicyStore store_;
};

}  // namespace MRTTAV::testing
