/*
 * Checks the tracker base through a subclass that counts Reset calls and its own destruction.
 * OnServerStatus returns true for every status tried, and resets only when the status is "ok" in
 * any letter case and with nothing around it. The registry key starts empty and reads back as set,
 * and TrackerPtr gives a tracker up exactly once, either when it leaves scope or through release()
 * followed by Release().
 */
#include "framework/tracking/tracker.h"

#include <gtest/gtest.h>

namespace MRTTAV {
namespace {

// Counts the calls a tracker receives, and its destruction.
struct Calls {
  int resets = 0;
  int destroyed = 0;
};

// The destructor is protected, so outside code cannot delete it directly; the tests see it run
// only through TrackerPtr or Release.
class RecordingTracker : public WTracker {
 public:
  explicit RecordingTracker(Calls& calls) : calls_(calls) {}
  void GetRequestPart(WStringEx& out) override { out = L"part"; }
  void Reset() override { ++calls_.resets; }

 protected:
  ~RecordingTracker() override { ++calls_.destroyed; }

 private:
  Calls& calls_;
};

TEST(Tracker, OnlyAnOkStatusResets) {
  struct Case {
    const char* name;
    const wchar_t* status;
    int resets;
  };
  const Case kCases[] = {
      {"lower case", L"ok", 1},
      {"upper case", L"OK", 1},
      {"mixed case", L"oK", 1},
      {"empty", L"", 0},
      {"error", L"error", 0},
      {"longer word", L"okay", 0},
      {"blank before", L" ok", 0},
      {"blank after", L"ok ", 0},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    Calls calls;
    TrackerPtr<RecordingTracker> tracker = MakeTracker<RecordingTracker>(calls);
    // Only the reset count tells the rows apart, e.g. " ok" returns true but resets 0 times.
    EXPECT_TRUE(tracker->OnServerStatus(row.status));
    EXPECT_EQ(calls.resets, row.resets);
  }
}

TEST(Tracker, KeepsItsRegistryKey) {
  Calls calls;
  TrackerPtr<RecordingTracker> tracker = MakeTracker<RecordingTracker>(calls);
  EXPECT_EQ(tracker->GetRegistryKey(), L"");
  tracker->SetRegistryKey(L"Software\\Mirat\\Product");
  EXPECT_EQ(tracker->GetRegistryKey(), L"Software\\Mirat\\Product");
}

TEST(Tracker, OwnerReleasesExactlyOnce) {
  Calls calls;
  {
    TrackerPtr<WTracker> tracker = MakeTracker<RecordingTracker>(calls);
    EXPECT_EQ(calls.destroyed, 0);
  }
  EXPECT_EQ(calls.destroyed, 1);

  // A tracker handed over to code that calls Release itself.
  TrackerPtr<RecordingTracker> owned = MakeTracker<RecordingTracker>(calls);
  // release() stops the pointer owning the tracker, so the single Release call here is the one
  // that destroys it, taking the count to 2.
  WTracker* raw = owned.release();
  raw->Release();
  EXPECT_EQ(calls.destroyed, 2);
}

}  // namespace
}  // namespace MRTTAV
