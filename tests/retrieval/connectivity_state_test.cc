// The connectivity check's state: started once, finished once, read after a
// bounded wait.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "framework/retrieval/connectivity_state.h"
#include "framework/retrieval/msg_util.h"

namespace MRTTAV {
namespace {

using std::chrono::milliseconds;

// Covers the one-shot rules: a Finish before any Begin is ignored, the first Begin's URL is kept,
// and the first Finish's result stays.
TEST(ConnectivityState, RunsOnceAndKeepsItsFirstResult) {
  CConnectivityState state;
  state.Finish(true);  // no check started: nothing happens
  EXPECT_FALSE(state.IsFinished());
  EXPECT_FALSE(state.IsConnected());
  EXPECT_TRUE(state.Begin(L"http://first/"));
  // A second Begin while a check is running returns false, and the URL of the first remains.
  EXPECT_FALSE(state.Begin(L"http://second/"));
  EXPECT_EQ(state.GetUrl(), L"http://first/");
  EXPECT_TRUE(state.IsStarted());
  EXPECT_FALSE(state.IsFinished());
  state.Finish(true);
  // A later Finish(false) is expected to change nothing, so IsConnected stays true.
  state.Finish(false);
  EXPECT_TRUE(state.IsFinished());
  EXPECT_TRUE(state.IsConnected());
  EXPECT_FALSE(state.Begin(L"http://again/")) << "a finished check is not run again";
}

TEST(ConnectivityState, WaitsOnlyForAStartedCheckAndOnlyWithinItsBound) {
  CConnectivityState state;
  auto start = std::chrono::steady_clock::now();
  // With no Begin, WaitFinished is expected to return false at once instead of using its 5000 ms;
  // the 1000 ms limit leaves room for a slow machine.
  EXPECT_FALSE(state.WaitFinished(milliseconds(5000)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1000)) << "no check: no wait";

  state.Begin(L"http://127.0.0.1:1/");
  start = std::chrono::steady_clock::now();
  // Nothing has called Finish yet, so the 30 ms wait must run out, and it must take at least those
  // 30 ms.
  EXPECT_FALSE(state.WaitFinished(milliseconds(30)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(30));

  // The thread finishes the check after 20 ms, well inside the 5000 ms bound, so the wait returns
  // true; join must run before state leaves scope, because the lambda holds a reference to it.
  std::thread check([&state] {
    std::this_thread::sleep_for(milliseconds(20));
    state.Finish(false);
  });
  EXPECT_TRUE(state.WaitFinished(milliseconds(5000)));
  EXPECT_FALSE(state.IsConnected());
  check.join();
}

TEST(ConnectivityState, TheEngineWaitsOnItsOwnCheck) {
  CMsgUtil engine;
  // A fresh engine has started no check, so waiting returns false.
  EXPECT_FALSE(engine.WaitForConnectivityCheck(3000));
  engine.GetConnectivityState().Begin(L"http://127.0.0.1:1/");
  engine.GetConnectivityState().Finish(true);
  // Once the check has finished, a zero timeout is enough.
  EXPECT_TRUE(engine.WaitForConnectivityCheck(0));
}

}  // namespace
}  // namespace MRTTAV

namespace MRTTAV {
namespace {

// The readers' bound decides: a check that answers after it stays offline, one
// that began reporting "connected" before it is waited for.
TEST(ConnectivityState, AReaderWhoseBoundRunsOutDecidesOffline) {
  {
    CConnectivityState state;
    state.Begin(L"http://127.0.0.1:1/");
    // A WaitFinished that runs out does not settle anything, so BeginConnected still succeeds and
    // the later Finish(true) counts.
    EXPECT_FALSE(state.WaitFinished(std::chrono::milliseconds(0)));
    EXPECT_TRUE(state.BeginConnected()) << "a plain wait decides nothing";
    state.Finish(true);
    EXPECT_TRUE(state.WaitForDecision(std::chrono::milliseconds(0)));
    EXPECT_TRUE(state.IsConnected());
  }
  {
    CConnectivityState state;
    state.Begin(L"http://127.0.0.1:1/");
    // A WaitForDecision that runs out settles offline: BeginConnected then fails, and a later
    // Finish(true) marks the check finished without making it connected.
    EXPECT_FALSE(state.WaitForDecision(std::chrono::milliseconds(10)));
    EXPECT_FALSE(state.BeginConnected());
    state.Finish(true);
    EXPECT_TRUE(state.IsFinished());
    EXPECT_FALSE(state.IsConnected());
  }
}

}  // namespace
}  // namespace MRTTAV
