// CMsgFilter against the condition documents of a request: routing of atoms,
// the grammar over real XPath, the online flag, and the date limits of messages.
#include "framework/conditions/msg_filter.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tav/platform/clock.h"
#include "tav/registry.h"
#include "tests/conditions/condition_log.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

using platform::xml::Document;
using platform::xml::Node;

// This is a product manifest with one English licence, so kTrue selects a node in it and kFalse
// does not. The setters must accept its tabs, newlines and doubled blanks.
constexpr wchar_t kProductManifest[] =
    L"<productmanifest version=\"1\">\n  <licenseinfolist>\n\t  <licenseinfo licenseid=\"L1\" "
    L"sourceid=\"S1\" language=\"en\" status=\"1\"  totaldays=\"30\" launchcount=\"4\" >\n"
    L"\t\t<servercookies>\n\t\t</servercookies>\n\t<subscriptioninfo subscriptionid=\"\" />\n"
    L"  </licenseinfo>\n  </licenseinfolist>\n </productmanifest>";
// The system information starts with online="false". The online-flag tests rely on this attribute
// being present, because SetOnline rewrites it.
constexpr wchar_t kSystemInfo[] =
    L"<systeminfo version=\"1\" online=\"false\" os_version=\"\" hwfpid=\"HW1\" "
    L"countrycode=\"US\" autoupdate=\"true\" />\n";
// Its profileid of P1 is what the user info row selects.
constexpr wchar_t kUserInfo[] = L"<userinfo version=\"1\" profileid=\"P1\"  />\n";
// One file entry, whose filename and version the file info manifest row matches together.
constexpr wchar_t kFileInfoManifest[] =
    L"<fileinfomanifest version=\"1\">\n<fileinfolist>\n<fileinfo  filename=\"KVOClient.dll\" "
    L"version=\"1.2.3.4\" checksum=\"1a2b\" />\n</fileinfolist>\n</fileinfomanifest>\n";

// True and false atoms against the product manifest above.
const std::wstring kTrue = L"/productmanifest/licenseinfolist/licenseinfo[@language='en']";
// This atom differs from kTrue only in the language it asks for. Either way it routes to the same
// document and differs in its answer alone.
const std::wstring kFalse = L"/productmanifest/licenseinfolist/licenseinfo[@language='fr']";

// root_ comes from TempRootTest. The logging and registry tests below use it as the root their
// files live under.
class MsgFilterTest : public testing::TempRootTest {
 protected:
  // Every setter must succeed here, so that any later false answer comes from the expression and
  // not from a document that failed to load.
  void SetUp() override {
    ASSERT_TRUE(filter_.SetProductManifest(kProductManifest));
    ASSERT_TRUE(filter_.SetSystemInfo(kSystemInfo));
    ASSERT_TRUE(filter_.SetUserInfo(kUserInfo));
    ASSERT_TRUE(filter_.SetFileInfoManifest(kFileInfoManifest));
  }

  CMsgFilter filter_;
};

TEST_F(MsgFilterTest, EvaluatesExpressions) {
  struct Case {
    const char* name;
    std::wstring expression;
    bool expected;
  };
  const Case kCases[] = {
      {"true atom", kTrue, true},
      {"false atom", kFalse, false},
      {"a AND b OR c with false, true, true", kFalse + L" AND " + kTrue + L" OR " + kTrue, true},
      {"a AND b OR c with false, true, false", kFalse + L" AND " + kTrue + L" OR " + kFalse, false},
      {"a | b: false | true", kFalse + L" | " + kTrue, true},
      {"a | b: false | false", kFalse + L" | " + kFalse, false},
      {"a | b: true | false", kTrue + L" | " + kFalse, true},
      {"lowercase or is one XPath, not a node-set", kFalse + L" or " + kTrue, false},
      {"empty expression", L"", true},
      {"empty right side", kTrue + L" AND ", true},
      {"empty left side", L" AND " + kFalse, false},
      {"blank-only expression is an empty XPath", L"   ", false},
      {"atom with blanks around it", L"  " + kTrue + L"  ", true},
      {"invalid XPath", L"/productmanifest[", false},
      {"XPath that is no node-set", L"count(/productmanifest) = 1", false},
      {"unknown function", L"/productmanifest[nosuchfunction()]", false},
      {"system info", L"/systeminfo[@countrycode='US']", true},
      {"system info in capitals routes there, XPath keeps case", L"/SystemInfo", false},
      {"user info", L"/userinfo[@profileid='P1']", true},
      {"file info manifest",
       L"/fileinfomanifest/fileinfolist/fileinfo[@filename='KVOClient.dll' and "
       L"@version='1.2.3.4']",
       true},
      {"product manifest word routes but XPath keeps case", L"/ProductManifest", false},
      {"any root is the product manifest", L"/*[@version='1']/licenseinfolist", true},
      {"relative path from the product manifest", L"productmanifest/licenseinfolist", true},
      {"system info only in its own document", L"//systeminfo", false},
      {"user info not in the product manifest", L"/productmanifest[@profileid='P1']", false},
      {"operators inside a literal still split", L"/systeminfo[@hwfpid='a OR b']", false},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(filter_.EvaluateCondition(row.expression), row.expected);
  }
}

// A condition whose nested predicates would walk a system information of 41
// elements some 41^8 times is false at once instead of keeping its caller busy.
TEST_F(MsgFilterTest, AnExpensiveConditionIsFalse) {
  // Forty disk children plus the root element give the 41 elements the comment above counts.
  std::wstring info = L"<systeminfo>";
  for (int i = 0; i < 40; ++i) info += L"<disk/>";
  ASSERT_TRUE(filter_.SetSystemInfo(info + L"</systeminfo>"));
  std::wstring nested = L"@never";
  for (int i = 0; i < 8; ++i) nested = L"//*[" + nested + L"]";
  EXPECT_FALSE(filter_.EvaluateCondition(L"/systeminfo" + nested));
  // A plain path over the same document stays true. This shows the false above comes from the
  // condition, not from the document.
  EXPECT_TRUE(filter_.EvaluateCondition(L"/systeminfo/disk"));
}

TEST_F(MsgFilterTest, DocumentNeverLoadedOrBrokenSelectsNothing) {
  CMsgFilter fresh;
  // A filter with no documents answers false for every routed atom. The empty expression stays
  // true, since it needs no document.
  EXPECT_FALSE(fresh.EvaluateCondition(L"/productmanifest"));
  EXPECT_FALSE(fresh.EvaluateCondition(L"/systeminfo"));
  EXPECT_FALSE(fresh.EvaluateCondition(L"/userinfo"));
  EXPECT_FALSE(fresh.EvaluateCondition(L"/fileinfomanifest"));
  EXPECT_TRUE(fresh.EvaluateCondition(L""));
  EXPECT_FALSE(fresh.IsOnline());
  // Not even the document node is there to select.
  EXPECT_FALSE(fresh.EvaluateCondition(L"/"));
  // /systeminfo/.. climbs to the document node, which a never-loaded document lacks as well.
  EXPECT_FALSE(fresh.EvaluateCondition(L"/systeminfo/.."));
  // With a document loaded, "/" selects its document node. This shows the fresh filter's false
  // comes from the missing document.
  EXPECT_TRUE(filter_.EvaluateCondition(L"/"));

  // Only the system information is replaced by broken text; the others still answer.
  EXPECT_TRUE(filter_.EvaluateCondition(L"/systeminfo"));
  // An unclosed element fails to load and the setter reports false. The old system information is
  // not kept, so /systeminfo then selects nothing.
  EXPECT_FALSE(filter_.SetSystemInfo(L"<systeminfo version=\"1\""));
  EXPECT_FALSE(filter_.EvaluateCondition(L"/systeminfo"));
  EXPECT_TRUE(filter_.EvaluateCondition(kTrue));
  // Loading good text again restores the answer.
  EXPECT_TRUE(filter_.SetSystemInfo(kSystemInfo));
  EXPECT_TRUE(filter_.EvaluateCondition(L"/systeminfo"));
}

TEST_F(MsgFilterTest, OnlineFlagFollowsSetOnline) {
  const std::wstring online = L"/systeminfo[@online='true']";
  EXPECT_FALSE(filter_.IsOnline());
  EXPECT_FALSE(filter_.EvaluateCondition(online));
  // SetOnline rewrites the online attribute in the loaded system information, and the XPath atom
  // reads that attribute.
  filter_.SetOnline(true);
  EXPECT_TRUE(filter_.IsOnline());
  EXPECT_TRUE(filter_.EvaluateCondition(online));
  filter_.SetOnline(false);
  EXPECT_FALSE(filter_.IsOnline());
  EXPECT_TRUE(filter_.EvaluateCondition(L"/systeminfo[@online='false']"));

  // The flag lives in the document: a new system information brings its own.
  filter_.SetOnline(true);
  ASSERT_TRUE(filter_.SetSystemInfo(kSystemInfo));
  EXPECT_FALSE(filter_.IsOnline());

  // No attribute to set: nothing is added.
  ASSERT_TRUE(filter_.SetSystemInfo(L"<systeminfo version=\"1\" />"));
  filter_.SetOnline(true);
  EXPECT_FALSE(filter_.IsOnline());
  // Selecting the attribute itself confirms that SetOnline added none.
  EXPECT_FALSE(filter_.EvaluateCondition(L"/systeminfo/@online"));

  // A filter without system information has nowhere to keep the flag, so IsOnline stays false.
  CMsgFilter fresh;
  fresh.SetOnline(true);
  EXPECT_FALSE(fresh.IsOnline());
}

// Within a pass, an atom's answer (and what it read, for an explanation) is reused
// until a document changes; a registry atom read once still logs what it read each
// time, as an evaluation does.
TEST_F(MsgFilterTest, APassReusesAtomsUntilADocumentChanges) {
  const std::wstring online = L"/systeminfo[@online='true']";
  const std::wstring registry =
      L"/registry/regkey[@name='hkcu\\software\\mirat\\pass']/regval[@name='x' and "
      L"@value='1']";
  // Level 1 logging is needed because the test counts how often the registry atom's text and the
  // document built for it appear in the log.
  testing::ConditionLog log(root_, 1);
  // Counts overlapping occurrences by restarting each search one character past the previous
  // match.
  auto count = [&log](const std::string& text) {
    const std::string logged = log.Text();
    size_t n = 0;
    for (size_t at = logged.find(text); at != std::string::npos; at = logged.find(text, at + 1)) {
      ++n;
    }
    return n;
  };
  {
    // Atom answers are reused while a pass lives. The inner pass on the same filter may end
    // without ending reuse for the outer one, as the registry answer kept after the later write
    // shows.
    const CMsgFilter::AtomPass pass(filter_);
    {
      const CMsgFilter::AtomPass inner(filter_);
      EXPECT_TRUE(filter_.EvaluateCondition(kTrue));
    }
    std::vector<ConditionAtomTrace> atoms;
    // Asking for traces still gives one entry for the reused atom, carrying the manifest text it
    // read.
    EXPECT_TRUE(filter_.EvaluateCondition(kTrue, &atoms));
    ASSERT_EQ(atoms.size(), 1u);
    EXPECT_NE(atoms[0].read.find(L"licenseid=\"L1\""), std::wstring::npos);
    EXPECT_FALSE(filter_.EvaluateCondition(kFalse + L" OR " + online));

    // SetOnline changes the system information, so the saved answer is dropped and the online atom
    // now reads true.
    filter_.SetOnline(true);
    EXPECT_TRUE(filter_.EvaluateCondition(online));
    // Replacing the product manifest drops kTrue's saved answer. The empty manifest has no
    // licenseinfo, so kTrue is now false.
    ASSERT_TRUE(filter_.SetProductManifest(L"<productmanifest/>"));
    EXPECT_FALSE(filter_.EvaluateCondition(kTrue));
    // Reloading kSystemInfo brings back online="false" and drops the saved true.
    ASSERT_TRUE(filter_.SetSystemInfo(kSystemInfo));
    EXPECT_FALSE(filter_.EvaluateCondition(online));

    EXPECT_FALSE(filter_.EvaluateCondition(registry));
    // A registry write is not a document change, so inside the pass the registry atom keeps its
    // saved false answer even though the value now matches.
    RegWriteString(HKEY_CURRENT_USER, L"Software\\Mirat\\Pass", L"x", L"1");
    atoms.clear();
    EXPECT_FALSE(filter_.EvaluateCondition(registry, &atoms));
    ASSERT_EQ(atoms.size(), 1u);
    EXPECT_NE(atoms[0].read.find(L"<registry"), std::wstring::npos);
    // Both evaluations logged the atom and its built document, even though the second one reused
    // the saved answer.
    EXPECT_EQ(count("regval[@name='x' and"), 2u);
    EXPECT_EQ(count("<registry"), 2u);
  }
  // Outside the pass the atom is evaluated afresh, sees the written value, and logs a third time.
  EXPECT_TRUE(filter_.EvaluateCondition(registry));
  EXPECT_EQ(count("regval[@name='x' and"), 3u);
}

// A message element with the given attributes, in a document the test keeps.
class Messages {
 public:
  // The messages root is made once, and each Add appends a new message under it. Elements from
  // earlier rows therefore stay in the same document.
  Messages() { root_ = document_.AppendChild(document_.CreateElement(L"messages")); }
  Node Add(const std::vector<std::pair<std::wstring, std::wstring>>& attributes) {
    Node message = root_.AppendChild(document_.CreateElement(L"message"));
    for (const auto& [name, value] : attributes) message.SetAttribute(name, value);
    return message;
  }

 private:
  Document document_;
  Node root_;
};

// By the rows, validity needs the validity condition and an unexpired valid-to. Visibility needs
// the visibility condition, a valid-from strictly before now, and an unexpired valid-to. It
// ignores the validity condition, as the last row shows.
TEST_F(MsgFilterTest, ValidityAndVisibilityAtAGivenTime) {
  constexpr int64_t kNow = 1700000000;
  struct Case {
    const char* name;
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    bool valid;
    bool visible;
  };
  const Case kCases[] = {
      {"no conditions, no dates", {}, true, true},
      {"validity true", {{L"validity", kTrue}}, true, true},
      {"validity false", {{L"validity", kFalse}}, false, true},
      {"visibility false", {{L"visibility", kFalse}}, true, false},
      {"visibility true", {{L"visibility", kTrue}}, true, true},
      {"valid-to now: still valid", {{L"valid-to", L"1700000000"}}, true, true},
      {"valid-to a second ago: expired", {{L"valid-to", L"1699999999"}}, false, false},
      {"valid-to in milliseconds, now", {{L"valid-to", L"1700000000000"}}, true, true},
      {"valid-to in milliseconds, a second ago", {{L"valid-to", L"1699999999999"}}, false, false},
      {"valid-to shorter than ten characters", {{L"valid-to", L"170000000"}}, true, true},
      {"valid-from now: not yet visible", {{L"valid-from", L"1700000000"}}, true, false},
      {"valid-from a second ago: visible", {{L"valid-from", L"1699999999"}}, true, true},
      {"valid-from later: valid but not visible", {{L"valid-from", L"1800000000"}}, true, false},
      {"expired and visibility true", {{L"visibility", kTrue}, {L"valid-to", L"1600000000"}},
       false, false},
      {"validity false decides before the date",
       {{L"validity", kFalse}, {L"valid-to", L"1800000000"}}, false, true},
  };
  // One Messages document holds every row's message, and each row appends its own element.
  Messages messages;
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    const Node message = messages.Add(row.attributes);
    EXPECT_EQ(filter_.IsValid(message, kNow), row.valid);
    EXPECT_EQ(filter_.IsVisibleAt(message, kNow), row.visible);
    // Explained, the same answers; the last rule listed is the one that decided.
    FilterTrace valid_trace;
    FilterTrace visible_trace;
    EXPECT_EQ(filter_.ExplainValid(message, kNow, valid_trace), row.valid);
    EXPECT_EQ(filter_.ExplainVisible(message, kNow, visible_trace), row.visible);
    // Every message, even one without attributes, yields at least one rule in each explanation.
    ASSERT_FALSE(valid_trace.empty());
    ASSERT_FALSE(visible_trace.empty());
    EXPECT_EQ(valid_trace.back().passed, row.valid);
    EXPECT_EQ(visible_trace.back().passed, row.visible);
  }
}

TEST_F(MsgFilterTest, AnExplanationListsTheRulesAndWhatTheirAtomsRead) {
  constexpr int64_t kNow = 1700000000;
  // The stored edition is Home, so the registry atom asking for pro is false.
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, L"Software\\Trace", L"Edition", L"Home"));
  const std::wstring registry_atom =
      L"/registry/regkey[@name='hkcu\\software\\trace']/regval[@value='pro']";
  Messages messages;
  // The validity joins three atoms by AND. Its valid-to is long past kNow, so the date would fail
  // too if it were reached.
  const Node message =
      messages.Add({{L"validity", kTrue + L" AND " + registry_atom + L" AND /systeminfo"},
                    {L"valid-to", L"1600000000"}});
  FilterTrace trace;
  EXPECT_FALSE(filter_.ExplainValid(message, kNow, trace));
  // The validity fails, so the date is not looked at; the third atom is not asked.
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].rule, L"validity");
  EXPECT_FALSE(trace[0].passed);
  // The two atoms listed are the true product-manifest atom and the false registry atom, where AND
  // stops.
  ASSERT_EQ(trace[0].atoms.size(), 2u);
  EXPECT_TRUE(trace[0].atoms[0].value);
  EXPECT_EQ(trace[0].atoms[0].document, ConditionDocument::kProductManifest);
  EXPECT_NE(trace[0].atoms[0].read.find(L"licenseid=\"L1\""), std::wstring::npos);
  EXPECT_FALSE(trace[0].atoms[1].value);
  EXPECT_EQ(trace[0].atoms[1].document, ConditionDocument::kRegistry);
  // The text the registry atom read records the value in lower case.
  EXPECT_NE(trace[0].atoms[1].read.find(L"value=\"home\""), std::wstring::npos);

  trace.clear();
  // There is no visibility attribute, so that rule passes with no atoms, and so does the absent
  // valid-from. valid-to 1600000000 is before kNow and fails.
  EXPECT_FALSE(filter_.ExplainVisible(message, kNow, trace));
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_EQ(trace[0].rule, L"visibility");
  EXPECT_TRUE(trace[0].passed);
  EXPECT_TRUE(trace[0].atoms.empty());
  EXPECT_EQ(trace[1].rule, L"valid-from");
  EXPECT_TRUE(trace[1].passed);
  EXPECT_EQ(trace[2].rule, L"valid-to");
  EXPECT_FALSE(trace[2].passed);
  // The detail quotes the attribute text and the time it was compared against.
  EXPECT_EQ(trace[2].detail, L"\"1600000000\" against now " + std::to_wstring(kNow));
}

// The overloads without a time use the wall clock. Times 100000 seconds either side keep the
// answers independent of when the test runs.
TEST_F(MsgFilterTest, PublicChecksUseTheWallClock) {
  const int64_t now = platform::NowSeconds();
  const std::wstring past = std::to_wstring(now - 100000);
  const std::wstring future = std::to_wstring(now + 100000);
  Messages messages;
  const Node current = messages.Add({{L"valid-from", past}, {L"valid-to", future}});
  const Node expired = messages.Add({{L"valid-to", past}});
  const Node pending = messages.Add({{L"valid-from", future}});
  EXPECT_TRUE(filter_.IsValid(current));
  EXPECT_TRUE(filter_.IsVisible(current));
  EXPECT_FALSE(filter_.IsValid(expired));
  EXPECT_FALSE(filter_.IsVisible(expired));
  EXPECT_TRUE(filter_.IsValid(pending));
  EXPECT_FALSE(filter_.IsVisible(pending));
  // An explicit time overrides the clock.
  EXPECT_TRUE(filter_.IsValid(expired, now - 200000));
  // A null Node is neither valid nor visible.
  EXPECT_FALSE(filter_.IsValid(Node()));
  EXPECT_FALSE(filter_.IsVisible(Node()));
}

TEST(MsgFilterLog, DocumentsAreLoggedAtTheirLevels) {
  // One TempRoot serves all rows. Each ConditionLog rewrites tavlog.configure with the row's level
  // and restarts the logger, and resets it when the row ends.
  testing::TempRoot root;
  struct Case {
    const char* name;
    int level;
    bool manifest_logged;
    bool file_info_logged;
  };
  const Case kCases[] = {
      {"level 0: neither", 0, false, false},
      {"level 1: condition documents only", 1, true, false},
      {"level 4: the file information too", 4, true, true},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    testing::ConditionLog log(root, row.level);
    CMsgFilter filter;
    filter.SetProductManifest(L"<productmanifest id=\"manifest-marker\"/>");
    filter.SetSystemInfo(L"<systeminfo id=\"system-marker\"/>");
    filter.SetUserInfo(L"<userinfo id=\"user-marker\"/>");
    filter.SetFileInfoManifest(L"<fileinfomanifest id=\"fileinfo-marker\"/>");
    const std::string text = log.Text();
    // Level 1 logs the three condition documents, while the file information needs level 4.
    EXPECT_EQ(text.find("manifest-marker") != std::string::npos, row.manifest_logged);
    EXPECT_EQ(text.find("system-marker") != std::string::npos, row.manifest_logged);
    EXPECT_EQ(text.find("user-marker") != std::string::npos, row.manifest_logged);
    EXPECT_EQ(text.find("fileinfo-marker") != std::string::npos, row.file_info_logged);
  }
}

}  // namespace
}  // namespace MRTTAV
