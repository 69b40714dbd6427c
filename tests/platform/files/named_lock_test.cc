/*
 * Exercises NamedLock, a lock identified by a text name, across two holders in one thread, another
 * thread, and a probe process that holds the lock or finds it busy. The tests pin down
 * re-acquiring by a holder, force release, timed waits, the mapping of names to lock files, and
 * the freeing of a lock when its holding process ends or is killed.
 */
#include "tav/platform/named_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/platform/probe/probe_client.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::platform {
namespace {

namespace fs = std::filesystem;
using testing::ProbeProcess;

class NamedLockTest : public testing::TempRootTest {};

TEST_F(NamedLockTest, TwoHoldersInOneProcessExcludeEachOther) {
  NamedLock first(L"TAVMsgRetrievalLock");
  NamedLock second(L"TAVMsgRetrievalLock");
  // Nobody holds the lock before the first TryAcquire.
  EXPECT_FALSE(NamedLock::IsHeldByAnyone(L"TAVMsgRetrievalLock"));
  ASSERT_TRUE(first.TryAcquire());
  EXPECT_TRUE(first.TryAcquire()) << "a holder asking again keeps it";
  EXPECT_FALSE(second.TryAcquire());
  EXPECT_TRUE(NamedLock::IsHeldByAnyone(L"TAVMsgRetrievalLock"));
  // A new holder on another thread is refused as well, so exclusion is between holder objects, not
  // only between threads.
  std::thread other([&] { EXPECT_FALSE(NamedLock(L"TAVMsgRetrievalLock").TryAcquire()); });
  other.join();
  first.Release();
  EXPECT_FALSE(first.IsHeld());
  EXPECT_FALSE(NamedLock::IsHeldByAnyone(L"TAVMsgRetrievalLock"));
  EXPECT_TRUE(second.TryAcquire());
}

TEST_F(NamedLockTest, NamesAreCaseSensitiveAndAnyTextIsAName) {
  // Names that differ only in case, in a slash versus its percent-escaped form, or in the last of
  // 600 characters must each get their own lock. "..", separators and non-ASCII text must not
  // escape the locks folder.
  const std::wstring kNames[] = {L"MUTEX_Product", L"mutex_product", L"_TMP_a/b\\c d",
                                 L"_TMP_a%2Fb\\c d", L"..", L"名前", std::wstring(600, L'x'),
                                 std::wstring(599, L'x') + L"y"};
  // Every lock stays alive and held in this vector, so two names mapped to one file would make a
  // later TryAcquire fail.
  std::vector<std::unique_ptr<NamedLock>> locks;
  for (const auto& name : kNames) {
    SCOPED_TRACE(::testing::PrintToString(name.substr(0, 20)));
    locks.push_back(std::make_unique<NamedLock>(name));
    EXPECT_TRUE(locks.back()->TryAcquire()) << "no two names share a lock";
    const fs::path file = NamedLockFilePath(name);
    EXPECT_EQ(file.parent_path(), root_.path() / "locks");
    // 255 bytes is the usual file name limit, so even a 600-character name must be shortened.
    EXPECT_LE(file.filename().string().size(), 255u);
  }
}

TEST_F(NamedLockTest, ForceReleaseFreesALockOfThisProcess) {
  NamedLock held(L"TAVMsgRetrievalLock");
  EXPECT_FALSE(NamedLock::ForceRelease(L"TAVMsgRetrievalLock")) << "nobody holds it";
  ASSERT_TRUE(held.TryAcquire());
  EXPECT_TRUE(NamedLock::ForceRelease(L"TAVMsgRetrievalLock"));
  EXPECT_FALSE(held.IsHeld());
  EXPECT_FALSE(NamedLock::IsHeldByAnyone(L"TAVMsgRetrievalLock"));
  NamedLock next(L"TAVMsgRetrievalLock");
  EXPECT_TRUE(next.TryAcquire());
  // Release on a holder whose lock was forced away must leave the new holder's lock alone.
  held.Release();  // harmless now
  EXPECT_TRUE(next.IsHeld());
}

TEST_F(NamedLockTest, AcquireWithinWaitsForARelease) {
  NamedLock holder(L"_TMP_count");
  ASSERT_TRUE(holder.TryAcquire());
  NamedLock waiter(L"_TMP_count");
  // Times out while the holder still holds the lock.
  EXPECT_FALSE(waiter.AcquireWithin(30));
  std::thread release([&] { holder.Release(); });
  // The wait outlasts the other thread's Release and then succeeds.
  EXPECT_TRUE(waiter.AcquireWithin(10000));
  release.join();
}

TEST_F(NamedLockTest, AnotherProcessHoldsUntilItEndsOrDies) {
  // The lock must come free both when the probe releases it and exits normally and when it is
  // killed without releasing.
  for (bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "killed" : "released");
    ProbeProcess probe({"hold-lock", "TAVMsgRetrievalLock"});
    ASSERT_TRUE(probe.started());
    // Waiting for "held" makes sure the probe holds the lock before this process tries it.
    ASSERT_EQ(probe.ReadLine(), "held");
    NamedLock mine(L"TAVMsgRetrievalLock");
    EXPECT_FALSE(mine.TryAcquire());
    EXPECT_TRUE(NamedLock::IsHeldByAnyone(L"TAVMsgRetrievalLock"));
    // ForceRelease refuses a lock held by another process.
    EXPECT_FALSE(NamedLock::ForceRelease(L"TAVMsgRetrievalLock")) << "not ours to release";
    if (kill) {
      probe.Kill();
    } else {
      EXPECT_EQ(probe.Release(), 0);
    }
    EXPECT_TRUE(mine.TryAcquire());
    // And the other way round: the probe finds it busy.
    ProbeProcess second({"hold-lock", "TAVMsgRetrievalLock"});
    EXPECT_EQ(second.ReadLine(), "busy");
    // The probe exits with 3 when it found the lock busy.
    EXPECT_EQ(second.Release(), 3);
  }
}

}  // namespace
}  // namespace MRTTAV::platform
