#include "framework/infra/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace MRTTAV {
namespace {

// This test enters and leaves by hand, twice over on one thread: what the lock
// analysis does not model (it reports a second Enter as a double lock). These
// calls are left out of the analysis; the guard below is checked as usual.
void Enter(CTAVCriticalSection& section) NO_THREAD_SAFETY_ANALYSIS { section.Enter(); }
void Leave(CTAVCriticalSection& section) NO_THREAD_SAFETY_ANALYSIS { section.Leave(); }
bool TryEnter(CTAVCriticalSection& section) NO_THREAD_SAFETY_ANALYSIS {
  return section.TryEnter();
}

TEST(CTAVCriticalSection, RecursiveForItsThreadExclusiveForOthers) {
  CTAVCriticalSection section;
  Enter(section);
  Enter(section);  // the same thread enters again
  auto other = std::async(std::launch::async, [&] { return TryEnter(section); });
  EXPECT_FALSE(other.get());
  Leave(section);
  other = std::async(std::launch::async, [&] { return TryEnter(section); });
  EXPECT_FALSE(other.get()) << "still held once";
  Leave(section);
  std::atomic<bool> entered{false};
  std::thread taker([&] {
    CTAVCriticalSectionLock lock(section);
    entered = true;
  });
  taker.join();
  EXPECT_TRUE(entered);
  EXPECT_TRUE(TryEnter(section)) << "the guard left it";
  Leave(section);
}

TEST(CTAVCriticalSection, GuardsAreExclusive) {
  CTAVCriticalSection section;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        CTAVCriticalSectionLock lock(section);
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 40000);
}

}  // namespace
}  // namespace MRTTAV
