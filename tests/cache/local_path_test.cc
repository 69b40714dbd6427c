// Server-given local paths: which stay inside their folder, and how they join.
#include "framework/cache/local_path.h"

#include <gtest/gtest.h>


namespace MRTTAV {
namespace {

// Each row goes through both IsContainedLocalPath and JoinLocalPath, which must agree. Relative
// paths with either separator, "." parts, dots inside names and the empty path are accepted. A
// ".." part, a leading slash or backslash, or a drive letter is refused, even in "sub/..", which
// would land on the folder itself.
TEST(LocalPath, ContainedOrRefused) {
  struct Case {
    const char* name;
    const wchar_t* local;
    bool contained;
  } const kCases[] = {
      {"file", L"page.htm", true},
      {"sub-folder", L"sub/page.htm", true},
      {"backslashes", L"sub\\deeper\\page.htm", true},
      {"dot parts", L"./sub/./page.htm", true},
      {"dots inside a name", L"a..b/..c", true},
      {"empty", L"", true},
      {"parent", L"../page.htm", false},
      {"parent after a folder", L"sub/../../page.htm", false},
      {"parent with backslashes", L"sub\\..\\..\\page.htm", false},
      {"bare parent", L"..", false},
      {"parent at the end", L"sub/..", false},
      {"absolute", L"/etc/passwd", false},
      {"absolute with a backslash", L"\\etc\\passwd", false},
      {"drive", L"C:\\Windows\\x.dll", false},
      {"drive-relative", L"d:x.htm", false},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsContainedLocalPath(row.local), row.contained);
    WStringEx joined;
    EXPECT_EQ(JoinLocalPath(L"/cache/Messages", row.local, joined), row.contained);
    if (!row.contained) {
      // A refused path leaves the output empty, not partly joined.
      EXPECT_EQ(joined, L"");
    }
  }
}

TEST(LocalPath, JoinsWithExactlyOneSlash) {
  WStringEx joined;
  ASSERT_TRUE(JoinLocalPath(L"/cache/Messages", L"sub\\a.htm", joined));
  EXPECT_EQ(joined, L"/cache/Messages/sub/a.htm");
  ASSERT_TRUE(JoinLocalPath(L"/cache/Messages/", L"a.htm", joined));
  EXPECT_EQ(joined, L"/cache/Messages/a.htm");
  EXPECT_FALSE(JoinLocalPath(L"", L"a.htm", joined));
  // The empty folder is refused and also clears the path that the previous call left in joined.
  EXPECT_EQ(joined, L"");
}

}  // namespace
}  // namespace MRTTAV
