// A token value provider with fixed answers, standing in for the product context
// and its relatives in chain tests.
#pragma once

#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "framework/tokens/token_table.h"
#include "tav/token_value_provider.h"

namespace MRTTAV::testing {

class FakeProvider : public WTokenValueProvider {
 public:
  FakeProvider() = default;
  explicit FakeProvider(std::map<int, WStringEx> values) : values_(std::move(values)) {}

  // Answers its own identifiers and forwards the rest; records every request.
  bool GetTokenValue(int id, WStringEx& value) override {
    asked_.push_back(id);
    auto it = values_.find(id);
    if (it == values_.end()) return ForwardTokenValue(id, value);
    value = it->second;
    return true;
  }

  void Set(int id, const WStringEx& value) { values_[id] = value; }
  const std::vector<int>& asked() const { return asked_; }

 private:
  std::map<int, WStringEx> values_;
  std::vector<int> asked_;
};

// Names registered for tests whose values bring tokens back, on a fresh token
// table that each test releases again.
constexpr int kPing = 801;
constexpr int kPong = 802;
constexpr int kGrow = 803;
constexpr int kPrefix = 804;
constexpr int kTwice = 805;
constexpr int kLeaf = 806;

class RecursiveTokensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseTokenTable();
    RegisterToken(L"ping", kPing);
    RegisterToken(L"pong", kPong);
    RegisterToken(L"grow", kGrow);
    RegisterToken(L"prefix", kPrefix);
    RegisterToken(L"twice", kTwice);
    RegisterToken(L"leaf", kLeaf);
  }
  void TearDown() override { ReleaseTokenTable(); }
};

}  // namespace MRTTAV::testing
