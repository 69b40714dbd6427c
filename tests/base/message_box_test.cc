#include "framework/base/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/level_two_log.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

class MessageBoxTest : public testing::TempRootTest {
 protected:
  void TearDown() override { SetMessageBoxShower(nullptr); }
  testing::LevelTwoLog log_{root_};
};

// Without a host's UI a box is a line on standard error; a host's shower takes it
// instead, until it is taken back. Either way the log has it.
TEST_F(MessageBoxTest, GoesToTheHostsShowerElseToStandardError) {
  ::testing::internal::CaptureStderr();
  ShowMessageBox(L"first");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "first\n");

  std::vector<WStringEx> shown;
  SetMessageBoxShower([&shown](const WStringEx& text) { shown.push_back(text); });
  ::testing::internal::CaptureStderr();
  ShowMessageBox(L"second");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(shown, std::vector<WStringEx>{L"second"});

  SetMessageBoxShower(nullptr);
  ::testing::internal::CaptureStderr();
  ShowMessageBox(L"third");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "third\n");
  EXPECT_EQ(shown.size(), 1u);

  const std::string log = log_.Text();
  for (const char* text : {"first", "second", "third"}) {
    EXPECT_NE(log.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace MRTTAV
