/*
 * Checks the path helpers behind the cache folders: AppendPath joins two parts with exactly one
 * slash, WithTrailingSlash adds a missing slash, and ExpandFolderTemplate puts token values from a
 * FakeProvider into a template below a root. ExpandFolderTemplate returns an empty path whenever a
 * value would add or remove a folder level or make a name longer than a file name may be.
 */
#include "framework/cache/folder_template.h"

#include <string>

#include <gtest/gtest.h>

#include "framework/tokens/token_table.h"
#include "tests/tokens/fake_provider.h"

namespace MRTTAV {
namespace {

TEST(AppendPath, ExactlyOneSlashBetweenTheParts) {
  struct Case {
    const char* name;
    const wchar_t* folder;
    const wchar_t* part;
    const wchar_t* want;
  };
  // Runs of slashes on either side of the join collapse into one; an empty part leaves the folder
  // untouched, trailing slash included, and an empty folder returns the part as given.
  const Case kCases[] = {
      {"plain", L"/a", L"b", L"/a/b"},
      {"folder ends with a slash", L"/a/", L"b", L"/a/b"},
      {"slashes on both sides", L"/a//", L"/b", L"/a/b"},
      {"nested part", L"/a", L"b/c", L"/a/b/c"},
      {"root folder", L"/", L"b", L"/b"},
      {"empty part keeps the folder", L"/a/", L"", L"/a/"},
      {"empty folder gives the part", L"", L"b", L"b"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(AppendPath(row.folder, row.part), WStringEx(row.want));
  }
}

TEST(WithTrailingSlash, AddsOneWhenMissing) {
  EXPECT_EQ(WithTrailingSlash(L"/a"), WStringEx(L"/a/"));
  EXPECT_EQ(WithTrailingSlash(L"/a/"), WStringEx(L"/a/"));
  // An empty path stays empty rather than becoming "/".
  EXPECT_EQ(WithTrailingSlash(L""), WStringEx());
}

TEST(ExpandFolderTemplate, TokenValuesCannotChangeTheFolderStructure) {
  // 253 letters plus "_S" make a 255-byte name, which is accepted; 254 letters make it 256 bytes,
  // which is refused.
  const std::wstring fits(253, L'a');
  const std::wstring longest = L"/root/M/" + fits + L"_S/EN/C";
  const std::wstring too_long(254, L'a');
  const std::wstring wide_too_long(127, L'\u00fc');  // 254 bytes, then "_S"
  struct Case {
    const char* name;
    const wchar_t* license;
    const wchar_t* language;
    const wchar_t* want;  // empty: refused
  };
  // Dots inside a value are allowed, but a slash or backslash, a part that is exactly "." or "..",
  // or an empty part gives an empty result. The language value "<License><License>", with License
  // set to ".", is refused as well.
  const Case kCases[] = {
      {"plain names", L"L1", L"EN", L"/root/M/L1_S/EN/C"},
      {"dots in a name are fine", L"..", L"en-US", L"/root/M/.._S/en-US/C"},
      {"a slash adds a part", L"../../x", L"EN", L""},
      {"a single slash", L"a/b", L"EN", L""},
      {"a backslash", L"a\\b", L"EN", L""},
      {"dot dot as a whole part", L"L1", L"..", L""},
      {"dot as a whole part", L"L1", L".", L""},
      {"empty part", L"L1", L"", L""},
      {"a value whose tokens expand to dot dot", L".", L"<License><License>", L""},
      // A file name takes 255 bytes: "<License>_S" with 253 letters just fits.
      {"the longest name", fits.c_str(), L"EN", longest.c_str()},
      {"a name one byte too long", too_long.c_str(), L"EN", L""},
      {"a name too long in UTF-8, not in characters", wide_too_long.c_str(), L"EN", L""},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    testing::FakeProvider values({{kTokenLicense, row.license},
                                  {kTokenSourceID, L"S"},
                                  {kTokenLangCode, row.language}});
    WTokenReplacer replacer(&values);
    EXPECT_EQ(ExpandFolderTemplate(replacer, L"/root", L"M/<License>_<SourceID>/<LangCode>/C"),
              WStringEx(row.want));
  }
}

TEST(ExpandFolderTemplate, TheRootIsNotATemplate) {
  testing::FakeProvider values({{kTokenLicense, L"L1"}});
  WTokenReplacer replacer(&values);
  // The root "/odd<License>root" comes out verbatim: only the template after it has its tokens
  // replaced.
  EXPECT_EQ(ExpandFolderTemplate(replacer, L"/odd<License>root", L"M/<License>"),
            WStringEx(L"/odd<License>root/M/L1"));
}

}  // namespace
}  // namespace MRTTAV
