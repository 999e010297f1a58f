/*
 * Tests a completion queue. Post enqueues a key, a byte count and an Overlapped pointer, and Take
 * hands them back in posting order or gives up when its wait runs out. Close wakes every blocked
 * Take with kClosed, and later posts fail. A contended run checks that each entry goes to exactly
 * one of several takers.
 */
#include "platform/ports/CompletionPort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using platform::Completion;
using platform::CompletionPort;
using platform::Overlapped;
using platform::TakeResult;

TEST(CompletionPortTest, PostedCompletionsComeBackInOrderWithTheirKeyAndCount) {
  CompletionPort port;
  ASSERT_TRUE(port.IsOpen());
  Overlapped blocks[3];
  // Post takes the key, the byte count and the Overlapped pointer, in that order.
  for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(port.Post(100 + i, i * 7, &blocks[i]));
  // An all-ones key and a null Overlapped must come back unchanged.
  ASSERT_TRUE(port.Post(uintptr_t(-1), 0, nullptr));
  // QueuedCount counts entries that were posted but not yet taken.
  EXPECT_EQ(port.QueuedCount(), 4u);

  for (uint32_t i = 0; i < 3; ++i) {
    Completion c;
    ASSERT_EQ(port.Take(c, 1000), TakeResult::kCompletion);
    EXPECT_EQ(c.key, 100 + i);
    EXPECT_EQ(c.bytes, i * 7);
    EXPECT_EQ(c.overlapped, &blocks[i]);
    EXPECT_EQ(c.error, 0);
  }
  Completion last;
  ASSERT_EQ(port.Take(last, 1000), TakeResult::kCompletion);
  EXPECT_EQ(last.key, uintptr_t(-1));
  EXPECT_EQ(last.overlapped, nullptr);
}

TEST(CompletionPortTest, TakeGivesUpAfterItsTimeOut) {
  CompletionPort port;
  Completion c;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port.Take(c, 60), TakeResult::kTimeout);
  const auto waited = std::chrono::steady_clock::now() - start;
  // 55 rather than 60 leaves room for clock granularity.
  EXPECT_GE(waited, std::chrono::milliseconds(55));
  EXPECT_LT(waited, std::chrono::seconds(5));
  // A zero wait on an empty port returns kTimeout at once.
  EXPECT_EQ(port.Take(c, 0), TakeResult::kTimeout);
}

TEST(CompletionPortTest, CloseWakesEveryWaiterAndRefusesLaterPosts) {
  CompletionPort port;
  std::vector<std::future<TakeResult>> takers;
  for (int i = 0; i < 3; ++i) {
    takers.push_back(std::async(std::launch::async, [&port] {
      Completion c;
      return port.Take(c, 10000);
    }));
  }
  // Gives the takers time to block inside Take. Any taker that enters late still gets kClosed,
  // because the port is already closed.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  port.Close();
  for (auto& taker : takers) {
    ASSERT_EQ(taker.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(taker.get(), TakeResult::kClosed);
  }
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(port.Post(1, 0, nullptr));
  Completion c;
  EXPECT_EQ(port.Take(c, 0), TakeResult::kClosed);
}

TEST(CompletionPortTest, EveryCompletionIsTakenExactlyOnceByConcurrentTakers) {
  CompletionPort port;
  constexpr int kPosts = 20000;
  constexpr int kTakers = 8;
  // Indexed by key - 1, because key 0 is reserved for the stop entries.
  std::vector<std::atomic<int>> seen(kPosts);
  std::atomic<int> taken{0};
  std::vector<std::thread> takers;
  for (int t = 0; t < kTakers; ++t) {
    takers.emplace_back([&] {
      Completion c;
      while (port.Take(c, 5000) == TakeResult::kCompletion) {
        if (c.key == 0) return;  // one stop entry per taker
        seen[c.key - 1].fetch_add(1);
        taken.fetch_add(1);
      }
    });
  }
  std::thread poster([&] {
    for (int i = 1; i <= kPosts; ++i) port.Post(i, 0, nullptr);
    // The stop entries are posted after every real entry, one per taker. Each taker returns after
    // taking one stop, so the takers consume all the stops between them.
    for (int t = 0; t < kTakers; ++t) port.Post(0, 0, nullptr);
  });
  poster.join();
  for (auto& t : takers) t.join();
  EXPECT_EQ(taken.load(), kPosts);
  // Every key from 1 to kPosts must have been taken exactly once.
  for (int i = 0; i < kPosts; ++i) ASSERT_EQ(seen[i].load(), 1) << i;
}

}  // namespace
