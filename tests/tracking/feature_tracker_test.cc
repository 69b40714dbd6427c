/*
 * Tests the feature-usage tracker, which keeps per-feature counts as numeric values under a
 * featureusg registry key and running totals under its Totals subkey. Helpers build a tracker
 * bound to the test key and read the request part it produces. Recording raises both counts, and a
 * request part lists the nonzero counts in enumeration order with XML-escaped identifiers. An ok
 * status from the server clears the counts that part reported while the totals stay. Edge cases
 * cover value types, data and name lengths, and uses recorded after a part was taken.
 */
#include "framework/tracking/feature_tracker.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tav/platform/text.h"
#include "tav/platform/xml_document.h"
#include "tests/support/temp_root.h"
#include "tests/tracking/tracking_test_support.h"

namespace MRTTAV {
namespace {

using testing::kTrackerKey;
using testing::NumberAt;
using testing::SetNumberAt;
using testing::SetTextAt;

constexpr wchar_t kUsage[] = L"featureusg";
constexpr wchar_t kTotals[] = L"featureusg\\Totals";

// Builds the expected request around its elements exactly as the tracker formats it, newlines
// included; with nothing to report the tracker yields an empty string instead of an empty list.
WStringEx Wrap(const WStringEx& elements) {
  return L"<request version=\"1\" type=\"feature_usage_track\">\n<feature_usage_list>\n" +
         elements + L"</feature_usage_list>\n</request>\n";
}

WStringEx Element(const WStringEx& id, const WStringEx& count) {
  return L"<feature_usage id=\"" + id + L"\" usagecount=\"" + count + L"\" />\n";
}

class FeatureTrackerTest : public testing::TempRootTest {
 protected:
  // Each call makes a new tracker, so the tests show which state lives in the registry and which
  // stays with one tracker object.
  TrackerPtr<WFeatureTracker> Tracker() {
    TrackerPtr<WFeatureTracker> tracker = MakeTracker<WFeatureTracker>();
    tracker->SetRegistryKey(kTrackerKey);
    return tracker;
  }

  WStringEx Part() {
    // Pre-filled with "stale" so an empty expectation proves the part was cleared, not left as it
    // was.
    WStringEx part = L"stale";
    Tracker()->GetRequestPart(part);
    return part;
  }
};

TEST_F(FeatureTrackerTest, PartFromTheStoredCounts) {
  // 2047 characters is the longest name still reported; at 2048 the listing stops at that value,
  // dropping it and everything after it.
  const WStringEx kLongName(2048, L'n');
  const WStringEx kLongestName(2047, L'n');
  struct Case {
    const char* name;
    std::function<void()> arrange;
    WStringEx expected;
  };
  // A short text value and an 8-byte binary value are skipped and later values are still reported,
  // but text data over 10 bytes ends the listing. 4294967295 is the largest 32-bit count and must
  // print in full.
  const Case kCases[] = {
      {"no featureusg key", [] {}, L""},
      {"key without values", [] { RegCreateKey(HKEY_CURRENT_USER, testing::UnderKey(kUsage)); },
       L""},
      {"counts 3 and 0: the first only",
       [] {
         SetNumberAt(kUsage, L"Print", 3);
         SetNumberAt(kUsage, L"Save", 0);
       },
       Wrap(Element(L"Print", L"3"))},
      {"enumeration (creation) order, not by name",
       [] {
         SetNumberAt(kUsage, L"Zoom", 1);
         SetNumberAt(kUsage, L"Align", 2);
       },
       Wrap(Element(L"Zoom", L"1") + Element(L"Align", L"2"))},
      {"counts above 65535 in full",
       [] {
         SetNumberAt(kUsage, L"a", 70000);
         SetNumberAt(kUsage, L"b", 4294967295u);
       },
       Wrap(Element(L"a", L"70000") + Element(L"b", L"4294967295"))},
      {"short text and quad word skipped",
       [] {
         SetTextAt(kUsage, L"text", L"12");
         ASSERT_TRUE(RegWriteBytes(HKEY_CURRENT_USER, testing::UnderKey(kUsage), L"bin",
                                   reinterpret_cast<const uint8_t*>("\5\0\0\0\0\0\0\0"), 8));
         SetNumberAt(kUsage, L"after", 4);
       },
       Wrap(Element(L"after", L"4"))},
      {"data over 10 bytes stops",
       [] {
         SetNumberAt(kUsage, L"before", 1);
         SetTextAt(kUsage, L"text", L"longer text");
         SetNumberAt(kUsage, L"after", 4);
       },
       Wrap(Element(L"before", L"1"))},
      {"name of 2047 characters reported",
       [&] { SetNumberAt(kUsage, kLongestName, 2); },
       Wrap(Element(kLongestName, L"2"))},
      {"name of 2048 characters stops",
       [&] {
         SetNumberAt(kUsage, L"before", 1);
         SetNumberAt(kUsage, kLongName, 2);
         SetNumberAt(kUsage, L"after", 3);
       },
       Wrap(Element(L"before", L"1"))},
      {"identifiers escaped",
       [] { SetNumberAt(kUsage, L"a\"b<c&d>'", 1); },
       Wrap(Element(L"a&quot;b&lt;c&amp;d&gt;&apos;", L"1"))},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // The whole tracker key is deleted before each row so no row sees another's values.
    RegDeleteKeyTree(HKEY_CURRENT_USER, kTrackerKey);
    row.arrange();
    EXPECT_EQ(Part(), row.expected);
  }
}

TEST_F(FeatureTrackerTest, HostileIdentifiersReadBackIntactFromTheParsedPart) {
  // Each identifier is recorded, the part is parsed and the id attribute is read back, so
  // entity-like text such as "&amp;&#60;" must come back literally.
  for (const wchar_t* text : {L"a\"b<c&d>", L"it's", L"&amp;&#60;", L"]]>"}) {
    const WStringEx id(text);
    SCOPED_TRACE(id.ToUtf8());
    RegDeleteKeyTree(HKEY_CURRENT_USER, kTrackerKey);
    Tracker()->RecordFeatureUsage(id);
    platform::xml::Document document;
    ASSERT_EQ(document.LoadXml(Part()), platform::Status());
    platform::xml::NodeList features =
        document.SelectNodes(L"/request/feature_usage_list/feature_usage");
    ASSERT_EQ(features.size(), 1u);
    EXPECT_EQ(features[0].GetAttribute(L"id"), id);
    EXPECT_EQ(features[0].GetAttribute(L"usagecount"), L"1");
  }
}

TEST_F(FeatureTrackerTest, RecordCountsAndTotals) {
  TrackerPtr<WFeatureTracker> tracker = Tracker();
  tracker->RecordFeatureUsage(L"Print");
  tracker->RecordFeatureUsage(L"Print");
  tracker->RecordFeatureUsage(L"Save");
  EXPECT_EQ(NumberAt(kUsage, L"Print"), 2u);
  EXPECT_EQ(NumberAt(kTotals, L"Print"), 2u);
  EXPECT_EQ(NumberAt(kUsage, L"Save"), 1u);
  WStringEx part;
  tracker->GetRequestPart(part);
  EXPECT_EQ(part, Wrap(Element(L"Print", L"2") + Element(L"Save", L"1")));

  // "Ok" clears the usage counts to zero but keeps the total at 2; with every count at zero the
  // part is empty.
  EXPECT_TRUE(tracker->OnServerStatus(L"Ok"));
  EXPECT_EQ(NumberAt(kUsage, L"Print"), 0u);
  EXPECT_EQ(NumberAt(kUsage, L"Save"), 0u);
  EXPECT_EQ(NumberAt(kTotals, L"Print"), 2u);
  EXPECT_EQ(Part(), L"");

  // The next use starts again from zero while the total carries on: 1 and 3.
  Tracker()->RecordFeatureUsage(L"Print");
  EXPECT_EQ(NumberAt(kUsage, L"Print"), 1u);
  EXPECT_EQ(NumberAt(kTotals, L"Print"), 3u);
  EXPECT_EQ(Part(), Wrap(Element(L"Print", L"1")));
}

// Uses recorded while the request is on its way are not acknowledged by the
// server's answer: they stay for the next report.
TEST_F(FeatureTrackerTest, UsesRecordedAfterThePartSurviveItsAcknowledgement) {
  SetNumberAt(kUsage, L"Print", 2);
  SetNumberAt(kUsage, L"Save", 1);
  TrackerPtr<WFeatureTracker> retrieval = Tracker();
  WStringEx part;
  // This tracker keeps what it reported, Print 2 and Save 1, for the later acknowledgement.
  retrieval->GetRequestPart(part);
  EXPECT_EQ(part, Wrap(Element(L"Print", L"2") + Element(L"Save", L"1")));

  Tracker()->RecordFeatureUsage(L"Print");
  Tracker()->RecordFeatureUsage(L"Open");
  // Only what the part reported is taken away: Print goes from 3 to 3 - 2 = 1 and Save to 0, while
  // Open, recorded after the part, stays at 1.
  EXPECT_TRUE(retrieval->OnServerStatus(L"ok"));
  EXPECT_EQ(NumberAt(kUsage, L"Print"), 1u);
  EXPECT_EQ(NumberAt(kUsage, L"Save"), 0u);
  EXPECT_EQ(NumberAt(kUsage, L"Open"), 1u);
  EXPECT_EQ(Part(), Wrap(Element(L"Print", L"1") + Element(L"Open", L"1")));

  // A second acknowledgement of the same part takes nothing more.
  EXPECT_TRUE(retrieval->OnServerStatus(L"ok"));
  EXPECT_EQ(NumberAt(kUsage, L"Print"), 1u);
}

TEST_F(FeatureTrackerTest, ResetStopsAtANameTooLongToRead) {
  const WStringEx kLongName(2048, L'n');
  SetNumberAt(kUsage, L"before", 1);
  SetNumberAt(kUsage, kLongName, 2);
  SetNumberAt(kUsage, L"after", 3);
  // Reset zeroes values in enumeration order and stops at the 2048-character name, so before is
  // cleared while the long name and after keep 2 and 3.
  Tracker()->Reset();
  EXPECT_EQ(NumberAt(kUsage, L"before"), 0u);
  EXPECT_EQ(NumberAt(kUsage, kLongName), 2u);
  EXPECT_EQ(NumberAt(kUsage, L"after"), 3u);
}

TEST_F(FeatureTrackerTest, OtherStatusesKeepTheCounts) {
  Tracker()->RecordFeatureUsage(L"Print");
  // Only ok in some letter case clears; empty, error and okay are all answered true but leave the
  // count.
  for (const wchar_t* status : {L"", L"error", L"okay"}) {
    SCOPED_TRACE(WStringEx(status).ToUtf8());
    EXPECT_TRUE(Tracker()->OnServerStatus(status));
    EXPECT_EQ(NumberAt(kUsage, L"Print"), 1u);
  }
}

TEST_F(FeatureTrackerTest, RecordingOverTextStartsFromZero) {
  // A text value under a feature's name counts as nothing: recording writes the number 1 over it
  // instead of reading "7".
  SetTextAt(kUsage, L"Print", L"7");
  Tracker()->RecordFeatureUsage(L"Print");
  EXPECT_EQ(NumberAt(kUsage, L"Print"), 1u);
  EXPECT_EQ(Part(), Wrap(Element(L"Print", L"1")));
}

TEST_F(FeatureTrackerTest, EmptyIdentifierRecordsNothing) {
  // An empty identifier does not even create the usage key.
  Tracker()->RecordFeatureUsage(L"");
  EXPECT_FALSE(testing::KeyExistsAt(kUsage));
  EXPECT_EQ(Part(), L"");
}

}  // namespace
}  // namespace MRTTAV
