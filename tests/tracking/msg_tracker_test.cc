// WMsgTracker against the registry: recording, the server's acknowledgement, the
// layout step of binding, event queries and the do-not-display flag.
#include "framework/tracking/msg_tracker.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/temp_root.h"
#include "tests/tracking/tracking_test_support.h"
#include "tav/registry_names.h"

namespace MRTTAV {
namespace {

using testing::KeyExistsAt;
using testing::kTrackerKey;
using testing::NumberAt;
using testing::SetNumberAt;
using testing::SetTextAt;
using testing::TextAt;

// A file-scope variable so the plain function TestNow, passed to MakeTracker by address, can read
// the test clock.
int64_t g_now = 0;
int64_t TestNow() { return g_now; }

constexpr wchar_t kM1[] = L"msgtracking\\m1";
constexpr wchar_t kM1PageClick[] = L"msgtracking\\m1\\page\\click";

class MsgTrackerTest : public testing::TempRootTest {
 protected:
  // Each test starts from the same clock value, so recorded timestamps can be compared as text.
  void SetUp() override { g_now = 1700000000; }

  // Each call builds a fresh tracker bound to the test key. Trackers share state only through the
  // registry, and binding also runs the layout check tested below.
  TrackerPtr<WMsgTracker> Tracker() {
    TrackerPtr<WMsgTracker> tracker = MakeTracker<WMsgTracker>(&TestNow);
    tracker->SetRegistryKey(kTrackerKey);
    return tracker;
  }

  // A new tracker for each batch, so the counts must come from the registry.
  void Record(int times, const WStringEx& id = L"m1") {
    TrackerPtr<WMsgTracker> tracker = Tracker();
    for (int i = 0; i < times; ++i) tracker->RecordEvent(id, L"page", L"click");
  }
};

// The first timestamp is written only by the message's first event, so the event at +100 leaves it
// alone. The message-level totals add up all three events, while count and totals are kept for
// each source and type.
TEST_F(MsgTrackerTest, RecordEventKeepsCountsTotalsAndTheFirstTimestamp) {
  TrackerPtr<WMsgTracker> tracker = Tracker();
  tracker->RecordEvent(L"m1", L"page", L"click");
  g_now += 100;
  tracker->RecordEvent(L"m1", L"page", L"click");
  tracker->RecordEvent(L"m1", L"Center", L"View");
  EXPECT_EQ(TextAt(kM1, kFirstTimestampValue), WStringEx(L"1700000000"));
  EXPECT_EQ(NumberAt(kM1, kTotalsValue), 3u);
  EXPECT_EQ(NumberAt(kM1PageClick, kCountValue), 2u);
  EXPECT_EQ(NumberAt(kM1PageClick, kTotalsValue), 2u);
  EXPECT_EQ(NumberAt(L"msgtracking\\m1\\Center\\View", kCountValue), 1u);
  EXPECT_EQ(NumberAt(L"msgtracking\\m1\\Center\\View", kTotalsValue), 1u);
}

// After a part has been taken, "OK" in capitals is accepted. It zeroes the counts, keeps the
// totals, removes the first timestamp and the CustomData key, so the next part is empty.
TEST_F(MsgTrackerTest, OkDropsWhatWasSentAndKeepsTotals) {
  Record(3);
  TrackerPtr<WMsgTracker> tracker = Tracker();
  tracker->SetCustomData(L"m1", L"a", L"b");
  WStringEx part;
  tracker->GetRequestPart(part);
  EXPECT_TRUE(tracker->OnServerStatus(L"OK"));
  EXPECT_EQ(NumberAt(kM1PageClick, kCountValue), 0u);
  EXPECT_EQ(NumberAt(kM1PageClick, kTotalsValue), 3u);
  EXPECT_EQ(NumberAt(kM1, kTotalsValue), 3u);
  EXPECT_EQ(TextAt(kM1, kFirstTimestampValue), std::nullopt);
  EXPECT_FALSE(KeyExistsAt(L"msgtracking\\m1\\CustomData"));
  tracker->GetRequestPart(part);
  EXPECT_EQ(part,
            L"<request version=\"2\" type=\"message_tracking\">\n<messagetracking>"
            L"</messagetracking>\n</request>\n");
}

// Any status other than ok, including "okay" and the empty string, keeps the counts. A freshly
// bound tracker then builds the same part again.
TEST_F(MsgTrackerTest, OtherStatusesKeepEverythingForTheNextPart) {
  Record(2);
  for (const wchar_t* status : {L"", L"error", L"okay", L"failed"}) {
    SCOPED_TRACE(WStringEx(status).ToUtf8());
    TrackerPtr<WMsgTracker> tracker = Tracker();
    WStringEx before;
    tracker->GetRequestPart(before);
    EXPECT_TRUE(tracker->OnServerStatus(status));
    WStringEx after;
    Tracker()->GetRequestPart(after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(NumberAt(kM1PageClick, kCountValue), 2u);
  }
}

// Trace: the part covers count 3, and one more click raises it to 4. The acknowledgement subtracts
// only the 3 that were sent, leaving 1, while totals reach 4. m9, not in the part, is untouched.
TEST_F(MsgTrackerTest, ChangesBetweenPartAndAcknowledgement) {
  Record(3);
  TrackerPtr<WMsgTracker> retrieval = Tracker();
  retrieval->SetCustomData(L"m1", L"sent", L"1");
  WStringEx part;
  retrieval->GetRequestPart(part);

  // Meanwhile a page records more and adds custom data; another message appears.
  Record(1);
  Tracker()->SetCustomData(L"m1", L"late", L"2");
  g_now += 50;
  Record(2, L"m9");

  // The acknowledgement goes to the tracker that built the part, since it alone knows what was
  // sent.
  retrieval->OnServerStatus(L"ok");
  EXPECT_EQ(NumberAt(kM1PageClick, kCountValue), 1u) << "the event after the part survives";
  EXPECT_EQ(NumberAt(kM1PageClick, kTotalsValue), 4u);
  EXPECT_EQ(TextAt(kM1, kFirstTimestampValue), std::nullopt);
  // All custom data of an acknowledged message is removed, even what was set after the part was
  // taken.
  EXPECT_FALSE(KeyExistsAt(L"msgtracking\\m1\\CustomData")) << "late custom data goes too";
  EXPECT_EQ(NumberAt(L"msgtracking\\m9\\page\\click", kCountValue), 2u);
  EXPECT_EQ(TextAt(L"msgtracking\\m9", kFirstTimestampValue), WStringEx(L"1700000050"));

  // A repeated acknowledgement does not subtract again; the next event stamps anew.
  retrieval->OnServerStatus(L"ok");
  // The sent amounts were used up by the first acknowledgement, so a second one subtracts nothing.
  EXPECT_EQ(NumberAt(kM1PageClick, kCountValue), 1u);
  Record(1);
  // With the first timestamp gone, the next event stamps it again at the current clock,
  // 1700000050.
  EXPECT_EQ(TextAt(kM1, kFirstTimestampValue), WStringEx(L"1700000050"));
  EXPECT_EQ(NumberAt(kM1PageClick, kCountValue), 2u);
}

// The part took click 3 and view 5. Click is then lowered to 1 and view is deleted, so Reset
// clamps click at 0 instead of going to -2 and does not recreate view.
TEST_F(MsgTrackerTest, ResetNeverTakesACountBelowZeroOrBringsItBack) {
  Record(3);
  SetNumberAt(L"msgtracking\\m1\\page\\view", kCountValue, 5);
  TrackerPtr<WMsgTracker> retrieval = Tracker();
  WStringEx part;
  retrieval->GetRequestPart(part);
  SetNumberAt(kM1PageClick, kCountValue, 1);  // lowered by someone else meanwhile
  ASSERT_TRUE(RegDeleteKeyTree(HKEY_CURRENT_USER, testing::UnderKey(L"msgtracking\\m1\\page\\view")).ok());
  retrieval->Reset();
  EXPECT_EQ(NumberAt(kM1PageClick, kCountValue), 0u);
  EXPECT_FALSE(KeyExistsAt(L"msgtracking\\m1\\page\\view"));
}

// An ok on a tracker that never built a part has nothing to subtract.
TEST_F(MsgTrackerTest, ResetWithoutAPartChangesNothing) {
  Record(3);
  Tracker()->OnServerStatus(L"ok");
  EXPECT_EQ(NumberAt(kM1PageClick, kCountValue), 3u);
  EXPECT_TRUE(TextAt(kM1, kFirstTimestampValue).has_value());
}

// A missing "Version" value or one below 2 clears counts, first timestamps and CustomData, keeps
// totals and writes version 2. Version 2 or higher is left alone, including the value itself, so 3
// stays 3.
TEST_F(MsgTrackerTest, BindingResetsAnOlderLayoutOnce) {
  struct Case {
    const char* name;
    std::optional<uint32_t> version;  // nothing: no "Version" value
    bool reset;
  };
  const Case kCases[] = {
      {"no version", std::nullopt, true},
      {"version 0", 0u, true},
      {"version 1", 1u, true},
      {"version 2", 2u, false},
      {"version 3", 3u, false},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Each row starts from an empty tree under the test key.
    RegDeleteKeyTree(HKEY_CURRENT_USER, kTrackerKey);
    SetTextAt(kM1, kFirstTimestampValue, L"100");
    SetNumberAt(kM1, kTotalsValue, 3);
    SetNumberAt(kM1PageClick, kCountValue, 3);
    SetNumberAt(kM1PageClick, kTotalsValue, 3);
    SetTextAt(L"msgtracking\\m1\\CustomData", L"a", L"b");
    if (row.version) SetNumberAt(L"msgtracking", kMsgTrackingVersionValue, *row.version);

    // Binding alone runs the layout step.
    Tracker();
    EXPECT_EQ(NumberAt(kM1PageClick, kCountValue), row.reset ? 0u : 3u);
    EXPECT_EQ(NumberAt(kM1PageClick, kTotalsValue), 3u);
    EXPECT_EQ(NumberAt(kM1, kTotalsValue), 3u);
    EXPECT_EQ(TextAt(kM1, kFirstTimestampValue).has_value(), !row.reset);
    EXPECT_EQ(KeyExistsAt(L"msgtracking\\m1\\CustomData"), !row.reset);
    EXPECT_EQ(NumberAt(L"msgtracking", kMsgTrackingVersionValue),
              row.reset ? 2u : *row.version);

    // Once migrated, binding again leaves new events alone.
    Record(1);
    Tracker();
    // The second binding saw version 2 and did not clear again: the reset rows read 1, the others
    // 3 + 1.
    EXPECT_EQ(NumberAt(kM1PageClick, kCountValue), row.reset ? 1u : 4u);
  }
}

// On an empty tree, binding still records the current layout version.
TEST_F(MsgTrackerTest, BindingWithoutDataWritesTheVersion) {
  Tracker();
  EXPECT_EQ(NumberAt(L"msgtracking", kMsgTrackingVersionValue), 2u);
}

// Rebinding discards what the part covered under the old key, so the later ok leaves the old
// counts at 3.
TEST_F(MsgTrackerTest, RebindingForgetsRecordsOfTheOldKey) {
  Record(3);
  TrackerPtr<WMsgTracker> tracker = Tracker();
  WStringEx part;
  tracker->GetRequestPart(part);
  tracker->SetRegistryKey(L"Software\\Mirat\\Other");
  tracker->OnServerStatus(L"ok");
  EXPECT_EQ(NumberAt(kM1PageClick, kCountValue), 3u);
}

// HasEvents looks at totals, not counts, matches names without regard to case, and reads an empty
// source or type as "any". m3 gets totals of 0 written directly, which count as no events.
TEST_F(MsgTrackerTest, HasEvents) {
  TrackerPtr<WMsgTracker> tracker = Tracker();
  tracker->RecordEvent(L"m1", L"Center", L"View");
  tracker->RecordEvent(L"m1", L"page", L"Click");
  tracker->RecordEvent(L"m2", L"page", L"View");
  SetNumberAt(L"msgtracking\\m3\\page\\View", kTotalsValue, 0);
  struct Case {
    const char* name;
    const wchar_t* id;
    const wchar_t* source;
    const wchar_t* type;
    bool expected;
  };
  const Case kCases[] = {
      {"source and type recorded", L"m1", L"Center", L"View", true},
      {"type from another source", L"m1", L"Center", L"Click", false},
      {"names ignore case, as registry keys do", L"m1", L"center", L"view", true},
      {"type over all sources", L"m1", L"", L"Click", true},
      {"type never recorded", L"m1", L"", L"Open", false},
      {"any type of a source", L"m1", L"page", L"", true},
      {"source never used", L"m1", L"other", L"", false},
      {"any event of the message", L"m1", L"", L"", true},
      {"message never tracked", L"m4", L"", L"", false},
      {"totals of 0", L"m3", L"page", L"View", false},
      {"totals of 0, any source", L"m3", L"", L"", false},
      {"CustomData is no source", L"m1", L"CustomData", L"", false},
      {"empty id", L"", L"", L"", false},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(tracker->HasEvents(row.id, row.source, row.type), row.expected);
  }
  // Totals outlive the acknowledgement.
  WStringEx part;
  tracker->GetRequestPart(part);
  tracker->OnServerStatus(L"ok");
  // Totals survive the acknowledgement, so the event is still found.
  EXPECT_TRUE(tracker->HasEvents(L"m1", L"Center", L"View"));
}

// An empty name, a backslash in any name, or a source of "CustomData" in any case would not name a
// single key. Such an event records nothing, not even the first timestamp or totals.
TEST_F(MsgTrackerTest, NamesThatAreNotOneKeyRecordNothing) {
  struct Case {
    const char* name;
    const wchar_t* id;
    const wchar_t* source;
    const wchar_t* type;
  };
  const Case kCases[] = {
      {"empty id", L"", L"page", L"click"},
      {"id with a backslash", L"m\\1", L"page", L"click"},
      {"empty source", L"m1", L"", L"click"},
      {"source with a backslash", L"m1", L"pa\\ge", L"click"},
      {"CustomData as source", L"m1", L"CustomData", L"click"},
      {"CustomData as source, other case", L"m1", L"customDATA", L"click"},
      {"empty type", L"m1", L"page", L""},
      {"type with a backslash", L"m1", L"page", L"cl\\ick"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    RegDeleteKeyTree(HKEY_CURRENT_USER, kTrackerKey);
    TrackerPtr<WMsgTracker> tracker = Tracker();
    tracker->RecordEvent(row.id, row.source, row.type);
    tracker->SetCustomData(row.id, L"a", L"b");
    WStringList messages;
    RegEnumSubkeys(HKEY_CURRENT_USER, testing::UnderKey(L"msgtracking"), messages);
    // SetCustomData still accepts a valid id, so "m1" ends up with a CustomData key and nothing
    // else.
    if (WStringEx(row.id) == L"m1") {
      // Only the custom data item of a valid message id.
      EXPECT_EQ(messages, WStringList{L"m1"});
      WStringList below;
      RegEnumSubkeys(HKEY_CURRENT_USER, testing::UnderKey(kM1), below);
      EXPECT_EQ(below, WStringList{L"CustomData"});
      EXPECT_EQ(TextAt(kM1, kFirstTimestampValue), std::nullopt);
    } else {
      EXPECT_TRUE(messages.empty());
    }
    // The msgtracking key itself never gets a totals value.
    EXPECT_EQ(NumberAt(L"msgtracking", kTotalsValue), std::nullopt);
  }
}

// The flag is stored as text under a separate "msg" key, and only the exact text "1" counts as
// set.
TEST_F(MsgTrackerTest, DoNotDisplayFlag) {
  TrackerPtr<WMsgTracker> tracker = Tracker();
  EXPECT_FALSE(tracker->IsDoNotDisplay(L"m1"));
  tracker->SetDoNotDisplay(L"m1");
  EXPECT_TRUE(tracker->IsDoNotDisplay(L"m1"));
  EXPECT_EQ(TextAt(L"msg\\m1", kDoNotDisplayValue), WStringEx(L"1"));
  EXPECT_FALSE(tracker->IsDoNotDisplay(L"m2"));
  // "0", "yes", "1 " with a trailing blank, and "" all read as not set.
  for (const wchar_t* other : {L"0", L"yes", L"1 ", L""}) {
    SCOPED_TRACE(WStringEx(other).ToUtf8());
    SetTextAt(L"msg\\m2", kDoNotDisplayValue, other);
    EXPECT_FALSE(tracker->IsDoNotDisplay(L"m2"));
  }
  // The flag survives an acknowledged report.
  tracker->RecordEvent(L"m1", L"page", L"click");
  WStringEx part;
  tracker->GetRequestPart(part);
  tracker->OnServerStatus(L"ok");
  // The flag lives outside the tracking tree, so an acknowledgement does not clear it.
  EXPECT_TRUE(Tracker()->IsDoNotDisplay(L"m1"));
}

}  // namespace
}  // namespace MRTTAV
