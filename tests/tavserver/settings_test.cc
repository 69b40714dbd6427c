// The catalog's settings files: their syntax, their layering, and the typed
// product settings read from them.
#include <gtest/gtest.h>

#include "tools/tavserver/product_settings.h"
#include "tools/tavserver/settings_file.h"

namespace MRTTAV::tavserver {
namespace {

using Entries = std::vector<std::tuple<std::string, std::string, std::string>>;

// Flattens the parsed entries into (section, key, value) tuples in file order, so that one
// EXPECT_EQ checks both their contents and their order.
Entries EntriesOf(const SettingsFile& file) {
  Entries entries;
  for (const SettingsEntry& entry : file.entries()) {
    entries.emplace_back(entry.section, entry.key, entry.value);
  }
  return entries;
}

// The lines count from 1 even after the leading bytes are skipped: 1 "early", 2 and 7 comments, 3
// the section, 6 blank, 8 to 10 the broken lines, 12 the last line, which has no newline. Section
// names are trimmed and lowercased ("  [ Cookies ]  " gives "cookies"), while keys keep their
// case. A value is split at its first '=' and trimmed, so "Session = a = b \r" gives "a = b".
TEST(SettingsFileTest, LinesAreSectionsSettingsCommentsOrProblems) {
  SettingsFile file = SettingsFile::Parse(
      "\xEF\xBB\xBF"
      "early = 1\r\n"
      "; a comment\n"
      "  [ Cookies ]  \n"
      "Session = a = b \r\n"
      "empty =\n"
      "\n"
      "# another comment\n"
      "no equals sign\n"
      "= no key\n"
      "[broken\n"
      "[fault]\n"
      "mode=error");
  EXPECT_EQ(EntriesOf(file), (Entries{{"cookies", "Session", "a = b"},
                                      {"cookies", "empty", ""},
                                      {"fault", "mode", "error"}}));
  EXPECT_EQ(file.problems(),
            (std::vector<std::string>{"line 1: a setting before the first [section]",
                                      "line 8: expected key = value",
                                      "line 9: expected key = value",
                                      "line 10: a section is written [name]"}));
  // Empty text is not a problem: it parses to no entries and no problems.
  EXPECT_TRUE(SettingsFile::Parse("").entries().empty());
  EXPECT_TRUE(SettingsFile::Parse("").problems().empty());
}

// Overlay replaces one key at a time. The second file changes only b and adds c and A, and
// [fault], which the second file lacks, is kept whole.
TEST(SettingsFileTest, LaterLayersReplaceKeysOneByOne) {
  LayeredSettings layers;
  layers.Overlay(SettingsFile::Parse("[cookies]\na = 1\nb = 2\n[fault]\nmode = error\n"));
  layers.Overlay(SettingsFile::Parse("[cookies]\nb = 3\nc = 4\nA = 5\n"), "second");
  // Origin is the name given to the Overlay that last set the key. The first layer was given no
  // name, so "a" reports "".
  EXPECT_EQ(layers.Origin("cookies", "a"), "");
  EXPECT_EQ(layers.Origin("cookies", "b"), "second");
  // Keys stay in the order they first appeared: b keeps its place after a although its value now
  // comes from the second layer. A stands apart from a because keys compare with their case.
  EXPECT_EQ(layers.Section("cookies"),
            (std::vector<std::pair<std::string, std::string>>{
                {"a", "1"}, {"b", "3"}, {"c", "4"}, {"A", "5"}}));
  EXPECT_EQ(layers.Get("fault", "mode"), "error");
  EXPECT_EQ(layers.Get("fault", "body"), std::nullopt);
}

// Reads `text` as one layer named product.ini, so every warning and error names that file.
// Out-parameters the caller leaves out go to locals, and without an error pointer the read is
// expected to succeed.
ProductSettings Read(const std::string& text, std::string* error = nullptr,
                     std::vector<std::string>* warnings = nullptr) {
  LayeredSettings layers;
  layers.Overlay(SettingsFile::Parse(text), "product.ini");
  ProductSettings settings;
  std::string ignored_error;
  std::vector<std::string> ignored_warnings;
  EXPECT_EQ(ReadProductSettings(layers, &settings, error ? error : &ignored_error,
                                warnings ? warnings : &ignored_warnings),
            error == nullptr || error->empty());
  return settings;
}

TEST(ProductSettingsTest, EverySettingIsRead) {
  ProductSettings settings = Read(
      "[catalog]\ndefault_product = 1111_2222\n"
      "[product]\ndefault_language = en\n"
      "[response]\nversion = 2\nmessagelist = a, b ,,c\nworkflowmessagelist =\n"
      "redirect = v3\nredirect_targets = 1111_2222, 3_4_5\n"
      "[fault]\nmode = post-redirect\nhttp_status = 503\nbody = down\nredirect_status = 307\n"
      "delay_ms = 250\n"
      "[cookies]\nSession = \xC3\xA9t\xC3\xA9\n"
      "[policies]\nauto_update = disable\n"
      "[trackingids]\nibrtrackingid = i\n");
  EXPECT_EQ(settings.default_product, "1111_2222");
  EXPECT_EQ(settings.default_language, L"en");
  EXPECT_EQ(settings.version, L"2");
  // The list is split at commas, each item is trimmed and empty items are dropped: "a, b ,,c"
  // gives a, b, c.
  EXPECT_EQ(settings.message_list, (std::vector<std::wstring>{L"a", L"b", L"c"}));
  // A key that is present with an empty value gives an empty list, not nullopt as an absent key
  // does.
  EXPECT_EQ(settings.workflow_message_list, std::vector<std::wstring>{});
  EXPECT_EQ(settings.redirect, RedirectMode::kVersion3);
  ASSERT_EQ(settings.redirect_targets.size(), 2u);
  // A target is split at its first underscore only, so "3_4_5" gives license "3" and source "4_5".
  EXPECT_EQ(settings.redirect_targets[1].license, L"3");
  EXPECT_EQ(settings.redirect_targets[1].source, L"4_5");
  EXPECT_EQ(settings.fault, FaultMode::kPostRedirect);
  EXPECT_EQ(settings.http_status, 503);
  EXPECT_EQ(settings.body, "down");
  EXPECT_EQ(settings.redirect_status, 307);
  EXPECT_EQ(settings.delay_ms, 250);
  // The value's UTF-8 bytes come out as the wide string written here.
  EXPECT_EQ(settings.cookies, (TextPairs{{L"Session", L"\u00e9t\u00e9"}}));
  EXPECT_EQ(settings.policies, (TextPairs{{L"auto_update", L"disable"}}));
  EXPECT_EQ(settings.ibr_tracking_id, L"i");
  EXPECT_EQ(settings.trial_tracking_id, std::nullopt);
}

// Each setting left out keeps its neutral value: optionals stay nullopt, modes kNone, the delay 0
// and the maps empty.
TEST(ProductSettingsTest, NothingSetMeansAPlainAnswer) {
  ProductSettings settings = Read("");
  EXPECT_EQ(settings.version, std::nullopt);
  EXPECT_EQ(settings.message_list, std::nullopt);
  EXPECT_EQ(settings.redirect, RedirectMode::kNone);
  EXPECT_EQ(settings.fault, FaultMode::kNone);
  EXPECT_EQ(settings.delay_ms, 0);
  EXPECT_TRUE(settings.cookies.empty());
  EXPECT_TRUE(settings.policies.empty());
}

// Each bad value sits in p.ini above a catalog.ini layer that sets a valid fault body. The error
// names the layer the bad value came from and quotes its section, key and value. The cases: "1111"
// has no underscore; modes compare with their case, so "Error" fails; 303 is not one of the listed
// codes; -1 is below 0.
TEST(ProductSettingsTest, UnusableValuesAreErrorsAndUnknownKeysWarnings) {
  const struct {
    const char* name;
    std::string text;
    std::string error;
  } kCases[] = {
      {"a redirect mode", "[response]\nredirect = v4\n",
       "p.ini: [response] redirect = v4: expected none, v2 or v3"},
      {"a redirect target", "[response]\nredirect_targets = 1_2, 1111\n",
       "p.ini: [response] redirect_targets = 1_2, 1111: expected products written "
       "<license>_<source>, separated by commas"},
      {"a fault mode", "[fault]\nmode = Error\n",
       "p.ini: [fault] mode = Error: expected none, http-status, post-redirect, invalid-xml, "
       "missing-status or error"},
      {"an HTTP status", "[fault]\nhttp_status = 5xx\n",
       "p.ini: [fault] http_status = 5xx: expected a number from 100 to 599"},
      {"a redirect status", "[fault]\nredirect_status = 303\n",
       "p.ini: [fault] redirect_status = 303: expected 301, 302 or 307"},
      {"a delay", "[fault]\ndelay_ms = -1\n",
       "p.ini: [fault] delay_ms = -1: expected milliseconds from 0 to 600000"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    LayeredSettings layers;
    layers.Overlay(SettingsFile::Parse("[fault]\nbody = from the catalog\n"), "catalog.ini");
    layers.Overlay(SettingsFile::Parse(row.text), "p.ini");
    ProductSettings settings;
    std::string error;
    std::vector<std::string> warnings;
    EXPECT_FALSE(ReadProductSettings(layers, &settings, &error, &warnings));
    EXPECT_EQ(error, row.error);
  }
  std::string error;
  std::vector<std::string> warnings;
  // [Response] raises no warning, since section names are lowercased to a known one. [cookies]
  // takes any key, so only the unknown key in [fault] and the unknown section are warned about, in
  // file order.
  Read("[fault]\ndelay = 5\n[Response]\nmessagelist = a\n[extras]\nx = 1\n[cookies]\nany = 1\n",
       &error, &warnings);
  EXPECT_EQ(warnings, (std::vector<std::string>{"product.ini: unknown key delay in [fault]",
                                                "product.ini: unknown section [extras]"}));
}

}  // namespace
}  // namespace MRTTAV::tavserver
