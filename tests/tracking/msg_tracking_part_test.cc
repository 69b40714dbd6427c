// The "message_tracking" request part built from what the registry holds: which
// messages and pairs are listed, in which order, and how values are escaped.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "tav/platform/text.h"
#include "tav/platform/xml_document.h"
#include "framework/tracking/msg_tracker.h"
#include "tests/support/temp_root.h"
#include "tests/tracking/tracking_test_support.h"
#include "framework/tracking/tracking_constants.h"
#include "tav/registry_names.h"

namespace MRTTAV {
namespace {

using testing::kTrackerKey;
using testing::SetNumberAt;
using testing::SetTextAt;

// Clock the trackers read through TestNow, so each test decides which time stamp the first
// recorded event of a message stores.
int64_t g_now = 0;
int64_t TestNow() { return g_now; }

// Adds the envelope every expected part shares; an empty body gives exactly the bare template of
// the first test, which is how rows that expect nothing are written.
WStringEx Wrap(const WStringEx& body) {
  return L"<request version=\"2\" type=\"message_tracking\">\n<messagetracking>" + body +
         L"</messagetracking>\n</request>\n";
}

// Entries go inside a CDATA section padded by one space on each side, each written as id, a dash,
// the count and a semicolon, as in " m1-3; ". Callers pass source and type already escaped as the
// part must show them.
WStringEx Activity(const WStringEx& source, const WStringEx& type, const WStringEx& entries) {
  return L"<trackingactivity source=\"" + source + L"\" type=\"" + type + L"\" ><![CDATA[ " +
         entries + L" ]]></trackingactivity>";
}

WStringEx ActivityList(const WStringEx& activities) {
  return L"<trackingactivitylist>" + activities + L"</trackingactivitylist>";
}

class MsgTrackingPartTest : public testing::TempRootTest {
 protected:
  void SetUp() override {
    // The first RecordEvent stores this value, so it appears as timestamp="1700000000" in the
    // part.
    g_now = 1700000000;
    // The current layout, so that binding a tracker leaves arranged data alone.
    SetNumberAt(L"msgtracking", kMsgTrackingVersionValue, kMsgTrackingLayoutVersion);
  }

  // Each call makes a new tracker on the fixed key, so a part reflects only what the registry
  // holds and not state kept in an earlier tracker.
  TrackerPtr<WMsgTracker> Tracker() {
    TrackerPtr<WMsgTracker> tracker = MakeTracker<WMsgTracker>(&TestNow);
    tracker->SetRegistryKey(kTrackerKey);
    return tracker;
  }

  WStringEx Part() {
    WStringEx part;
    Tracker()->GetRequestPart(part);
    return part;
  }
};

TEST_F(MsgTrackingPartTest, NothingStoredGivesTheBareTemplate) {
  const WStringEx kBare =
      L"<request version=\"2\" type=\"message_tracking\">\n<messagetracking>"
      L"</messagetracking>\n</request>\n";
  // With nothing stored, neither a data list nor an activity list is written, only the envelope.
  EXPECT_EQ(Part(), kBare);

  // No "\msgtracking" key at all, as when it is deleted after the tracker was bound.
  TrackerPtr<WMsgTracker> tracker = Tracker();
  // The key is removed after binding, and the part still comes back as the bare template rather
  // than failing or recreating data.
  ASSERT_TRUE(RegDeleteKeyTree(HKEY_CURRENT_USER, testing::UnderKey(L"msgtracking")).ok());
  WStringEx part;
  tracker->GetRequestPart(part);
  EXPECT_EQ(part, kBare);
}

// Trace: the first event at 1700000000 sets the time stamp, the two later ones only raise the
// count of m1 under page/click to 3, giving "m1-3;", and the custom pair a=b becomes one item.
TEST_F(MsgTrackingPartTest, OneMessageWithTimestampItemAndCount) {
  TrackerPtr<WMsgTracker> tracker = Tracker();
  tracker->RecordEvent(L"m1", L"page", L"click");
  g_now += 60;  // later events keep the first time stamp
  tracker->RecordEvent(L"m1", L"page", L"click");
  tracker->RecordEvent(L"m1", L"page", L"click");
  tracker->SetCustomData(L"m1", L"a", L"b");
  WStringEx part;
  tracker->GetRequestPart(part);
  EXPECT_EQ(part,
            L"<request version=\"2\" type=\"message_tracking\">\n<messagetracking>"
            L"<trackingdatalist><trackingdata id=\"m1\" timestamp=\"1700000000\" >"
            L"<item name=\"a\" value=\"b\" /></trackingdata></trackingdatalist>"
            L"<trackingactivitylist><trackingactivity source=\"page\" type=\"click\" >"
            L"<![CDATA[ m1-3; ]]></trackingactivity></trackingactivitylist>"
            L"</messagetracking>\n</request>\n");
}

TEST_F(MsgTrackingPartTest, ListsAndOrders) {
  // One stored counter, written under msgtracking\id\source\type as the value kCountValue.
  struct Count {
    const wchar_t* id;
    const wchar_t* source;
    const wchar_t* type;
    uint32_t count;
  };
  using Item = std::tuple<const wchar_t*, const wchar_t*, const wchar_t*>;  // id, name, value
  struct Case {
    const char* name;
    std::vector<Count> counts;
    std::vector<std::pair<const wchar_t*, const wchar_t*>> timestamps;  // id, text
    std::vector<Item> items;
    WStringEx body;
  };
  // Orders differ by level: sources follow the registry's case-insensitive order, so "a" comes
  // before "Z", while types and message ids are ordinal, so "Z" (0x5A) and "B" (0x42) come before
  // "a" (0x61). Pairs are listed in the order first met, one element per pair, and zero counts are
  // dropped.
  const Case kCases[] = {
      {"two messages of one pair: one element, ids in order",
       {{L"m2", L"page", L"click", 2}, {L"m1", L"page", L"click", 1}}, {}, {},
       ActivityList(Activity(L"page", L"click", L"m1-1;m2-2;"))},
      {"a count of 0 gives no entry",
       {{L"m1", L"page", L"click", 0}, {L"m2", L"page", L"click", 5}}, {}, {},
       ActivityList(Activity(L"page", L"click", L"m2-5;"))},
      {"a pair with only zero counts is left out",
       {{L"m1", L"page", L"click", 0}, {L"m1", L"page", L"view", 2}}, {}, {},
       ActivityList(Activity(L"page", L"view", L"m1-2;"))},
      {"no positive count, no activity list", {{L"m1", L"page", L"click", 0}}, {}, {}, L""},
      {"pairs in the order first met, not by name",
       {{L"m1", L"page", L"view", 1}, {L"m2", L"center", L"click", 1}, {L"m2", L"page", L"view", 4}},
       {}, {},
       ActivityList(Activity(L"page", L"view", L"m1-1;m2-4;") +
                    Activity(L"center", L"click", L"m2-1;"))},
      {"sources in registry order (case-insensitive names)",
       {{L"m1", L"Z", L"t", 1}, {L"m1", L"a", L"t", 2}}, {}, {},
       ActivityList(Activity(L"a", L"t", L"m1-2;") + Activity(L"Z", L"t", L"m1-1;"))},
      {"types in ordinal order", {{L"m1", L"s", L"a", 1}, {L"m1", L"s", L"Z", 2}}, {}, {},
       ActivityList(Activity(L"s", L"Z", L"m1-2;") + Activity(L"s", L"a", L"m1-1;"))},
      {"message ids in ordinal order", {{L"a", L"s", L"t", 1}, {L"B", L"s", L"t", 2}}, {}, {},
       ActivityList(Activity(L"s", L"t", L"B-2;a-1;"))},
      {"names of pairs compared exactly",
       {{L"m1", L"Page", L"click", 1}, {L"m2", L"page", L"click", 1}}, {}, {},
       ActivityList(Activity(L"Page", L"click", L"m1-1;") + Activity(L"page", L"click", L"m2-1;"))},
      {"CustomData is never a source", {{L"m1", L"CustomData", L"t", 3}}, {}, {}, L""},
      {"a count of 4294967295 in full", {{L"m1", L"s", L"t", 4294967295u}}, {}, {},
       ActivityList(Activity(L"s", L"t", L"m1-4294967295;"))},
      {"a time stamp alone lists the message", {}, {{L"m1", L"5"}}, {},
       L"<trackingdatalist><trackingdata id=\"m1\" timestamp=\"5\" ></trackingdata>"
       L"</trackingdatalist>"},
      {"items without a time stamp list the message; items by name", {}, {},
       {{L"m1", L"z", L"1"}, {L"m1", L"B", L"2"}},
       L"<trackingdatalist><trackingdata id=\"m1\" timestamp=\"\" ><item name=\"B\" value=\"2\" />"
       L"<item name=\"z\" value=\"1\" /></trackingdata></trackingdatalist>"},
      {"data list before activity list, messages in id order",
       {{L"m2", L"s", L"t", 1}}, {{L"m2", L"9"}, {L"m1", L"8"}}, {},
       L"<trackingdatalist><trackingdata id=\"m1\" timestamp=\"8\" ></trackingdata>"
       L"<trackingdata id=\"m2\" timestamp=\"9\" ></trackingdata></trackingdatalist>" +
           ActivityList(Activity(L"s", L"t", L"m2-1;"))},
  };
  // The rows share one registry, and SetUp runs once per test, so each row starts by removing
  // everything below msgtracking.
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    RegDeleteKeyTree(HKEY_CURRENT_USER, testing::UnderKey(L"msgtracking"));
    // The deletion took the layout version with it, so it is written again, for the reason given
    // in SetUp.
    SetNumberAt(L"msgtracking", kMsgTrackingVersionValue, kMsgTrackingLayoutVersion);
    for (const Count& c : row.counts) {
      SetNumberAt(WStringEx(L"msgtracking\\") + c.id + L"\\" + c.source + L"\\" + c.type,
                  kCountValue, c.count);
    }
    for (const auto& [id, text] : row.timestamps) {
      // The time stamp is stored as text, so whatever string is there is copied into the
      // attribute, such as "5".
      SetTextAt(WStringEx(L"msgtracking\\") + id, kFirstTimestampValue, text);
    }
    for (const auto& [id, name, value] : row.items) {
      // Items live under the message's CustomData subkey, which is why a source of that name is
      // never listed as an activity.
      SetTextAt(WStringEx(L"msgtracking\\") + id + L"\\CustomData", name, value);
    }
    EXPECT_EQ(Part(), Wrap(row.body));
  }
}

// Attribute values are escaped as entities: a quote becomes &quot;, < becomes &lt;, & becomes
// &amp;, > becomes &gt; and an apostrophe becomes &apos;. Inside CDATA only "]]>" is split, as
// "]]]]><![CDATA[>", so the section cannot end early; the id "a\"b<c&d]]>" therefore appears both
// escaped in its attribute and split in the entries.
TEST_F(MsgTrackingPartTest, StoredValuesCannotChangeTheDocument) {
  TrackerPtr<WMsgTracker> tracker = Tracker();
  g_now = 7;
  tracker->RecordEvent(L"a\"b<c&d]]>", L"s'<&>", L"t\"]]>");
  tracker->SetCustomData(L"a\"b<c&d]]>", L"n\"&", L"v<]]>");
  // Written directly to m2, which has no counts; the time stamp alone lists it, and its quote and
  // < are escaped like any other value.
  SetTextAt(L"msgtracking\\m2", kFirstTimestampValue, L"1\"<2");
  WStringEx part;
  tracker->GetRequestPart(part);
  EXPECT_EQ(part,
            Wrap(L"<trackingdatalist>"
                 L"<trackingdata id=\"a&quot;b&lt;c&amp;d]]&gt;\" timestamp=\"7\" >"
                 L"<item name=\"n&quot;&amp;\" value=\"v&lt;]]&gt;\" /></trackingdata>"
                 L"<trackingdata id=\"m2\" timestamp=\"1&quot;&lt;2\" ></trackingdata>"
                 L"</trackingdatalist>" +
                 ActivityList(Activity(L"s&apos;&lt;&amp;&gt;", L"t&quot;]]&gt;",
                                       L"a\"b<c&d]]]]><![CDATA[>-1;"))));
}

// Each value is parsed back with an XML parser instead of compared as text: a failed load or a
// changed attribute or text shows the escaping altered the document.
TEST_F(MsgTrackingPartTest, HostileValuesReadBackIntactFromTheParsedPart) {
  const wchar_t* const kValues[] = {
      L"a\"b<c&d]]>", L"it's", L"&amp;&#60;", L"]]>]]>", L"<![CDATA[x", L"]]", L"x]]>y>",
  };
  for (const wchar_t* text : kValues) {
    const WStringEx value(text);
    SCOPED_TRACE(value.ToUtf8());
    RegDeleteKeyTree(HKEY_CURRENT_USER, testing::UnderKey(L"msgtracking"));
    TrackerPtr<WMsgTracker> tracker = Tracker();
    // Different suffixes on source, type, item name and value let each read-back pinpoint the
    // field that was altered.
    tracker->RecordEvent(value, value + L"s", value + L"t");
    tracker->SetCustomData(value, value + L"n", value + L"v");
    WStringEx part;
    tracker->GetRequestPart(part);

    platform::xml::Document document;
    ASSERT_EQ(document.LoadXml(part), platform::Status());
    platform::xml::Node data =
        document.SelectSingleNode(L"/request/messagetracking/trackingdatalist/trackingdata");
    EXPECT_EQ(data.GetAttribute(L"id"), value);
    EXPECT_EQ(data.SelectSingleNode(L"item").GetAttribute(L"name"), value + L"n");
    EXPECT_EQ(data.SelectSingleNode(L"item").GetAttribute(L"value"), value + L"v");
    platform::xml::Node activity = document.SelectSingleNode(
        L"/request/messagetracking/trackingactivitylist/trackingactivity");
    EXPECT_EQ(activity.GetAttribute(L"source"), value + L"s");
    EXPECT_EQ(activity.GetAttribute(L"type"), value + L"t");
    // The CDATA text keeps the single spaces that pad the entries.
    EXPECT_EQ(activity.Text(), L" " + value + L"-1; ");
  }
}

// A custom name or value of 260 or more UTF-16 units ends the item listing where it is met: the
// items read before it stay, and it and every later item are left out, as "c" is in the second and
// fourth rows.
TEST_F(MsgTrackingPartTest, CustomDataBeyondTheReadLimitsEndsTheItems) {
  // 259 units are still read and 260 are not; 258 'x' plus one character outside the BMP is 258 +
  // 2 = 260 units and so also stops.
  const WStringEx k259(259, L'x');
  const WStringEx k260(260, L'x');
  struct Case {
    const char* name;
    std::vector<std::pair<WStringEx, WStringEx>> items;  // in creation order
    WStringEx expected_items;
  };
  const Case kCases[] = {
      {"value of 259 characters read", {{L"a", k259}, {L"b", L"2"}},
       L"<item name=\"a\" value=\"" + k259 + L"\" /><item name=\"b\" value=\"2\" />"},
      {"value of 260 characters stops", {{L"b", L"1"}, {L"a", k260}, {L"c", L"3"}},
       L"<item name=\"b\" value=\"1\" />"},
      {"name of 259 characters read", {{k259, L"1"}},
       L"<item name=\"" + k259 + L"\" value=\"1\" />"},
      {"name of 260 characters stops", {{L"b", L"1"}, {k260, L"2"}, {L"c", L"3"}},
       L"<item name=\"b\" value=\"1\" />"},
      {"a character outside the BMP counts twice", {{L"b", L"1"}, {L"a", WStringEx(258, L'x') + L"\U0001F600"}},
       L"<item name=\"b\" value=\"1\" />"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Only m1 is cleared, since every row writes its items there.
    RegDeleteKeyTree(HKEY_CURRENT_USER, testing::UnderKey(L"msgtracking\\m1"));
    TrackerPtr<WMsgTracker> tracker = Tracker();
    for (const auto& [name, value] : row.items) tracker->SetCustomData(L"m1", name, value);
    WStringEx part;
    tracker->GetRequestPart(part);
    EXPECT_EQ(part, Wrap(L"<trackingdatalist><trackingdata id=\"m1\" timestamp=\"\" >" +
                         row.expected_items + L"</trackingdata></trackingdatalist>"));
  }
}

}  // namespace
}  // namespace MRTTAV
