// Inline content written into a folder per message, for more folders than the
// writer remembers: a folder forgotten is checked again, never lost.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/retrieval/extraction/content_files.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::testing {
namespace {

using ContentFilesTest = TempRootTest;

std::wstring Name(int i) { return L"m" + std::to_wstring(i); }

TEST_F(ContentFilesTest, EveryMessageFolderIsMadeWhateverTheirNumber) {
  constexpr int kMessages = 2500;
  std::wstring text = L"<messages>";
  for (int i = 0; i < kMessages; ++i) {
    text += L"<message id=\"" + Name(i) + L"\"><contents><content localpath=\"" + Name(i) +
            L"/body.html\">body " + Name(i) + L"</content></contents></message>";
  }
  // The first folder again, long after it was made.
  text += L"<message id=\"again\"><contents><content localpath=\"m0/again.html\">again"
          L"</content></contents></message></messages>";
  XmlDocument response;
  ASSERT_TRUE(response.LoadXml(text).ok());
  const XmlNodeList list = response.SelectNodes(L"//message");
  const std::vector<XmlNode> messages(list.begin(), list.end());
  ASSERT_EQ(messages.size(), static_cast<size_t>(kMessages + 1));

  const std::filesystem::path folder = root_.path() / "cache";
  ASSERT_TRUE(WriteInlineContent(messages, folder.wstring()));
  for (int i = 0; i < kMessages; ++i) {
    ASSERT_EQ(ReadFileBytes(folder / Name(i) / "body.html"), "body m" + std::to_string(i)) << i;
  }
  EXPECT_EQ(ReadFileBytes(folder / "m0" / "again.html"), "again");
}

}  // namespace
}  // namespace MRTTAV::testing
