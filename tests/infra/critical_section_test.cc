#include "framework/infra/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace MRTTAV {
namespace {

TEST(CTAVCriticalSection, RecursiveForItsThreadExclusiveForOthers) {
  CTAVCriticalSection section;
  section.Enter();
  section.Enter();  // the same thread enters again
  auto other = std::async(std::launch::async, [&] { return section.TryEnter(); });
  EXPECT_FALSE(other.get());
  section.Leave();
  other = std::async(std::launch::async, [&] { return section.TryEnter(); });
  EXPECT_FALSE(other.get()) << "still held once";
  section.Leave();
  std::atomic<bool> entered{false};
  std::thread taker([&] {
    CTAVCriticalSectionLock lock(section);
    entered = true;
  });
  taker.join();
  EXPECT_TRUE(entered);
  EXPECT_TRUE(section.TryEnter()) << "the guard left it";
  section.Leave();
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
