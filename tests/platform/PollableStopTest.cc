/*
 * Tests PollableStop, a stop flag with a descriptor. Set wakes WaitFor callers and threads polling
 * Fd, the descriptor stays readable until Clear, and a timed WaitFor returns false only after its
 * full wait.
 */
#include "platform/PollableStop.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>

using platform::PollableStop;

TEST(PollableStopTest, TimedWaitsNeverEndEarly) {
  PollableStop stop;
  for (uint32_t ms : {1u, 5u, 20u}) {
    for (int i = 0; i < 5; ++i) {
      const auto start = std::chrono::steady_clock::now();
      EXPECT_FALSE(stop.WaitFor(ms));
      // Repeated at small waits, where rounding down would show as an early return.
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ms)) << ms;
    }
  }
}

TEST(PollableStopTest, SetWakesWaitersAndMakesTheDescriptorReadableUntilCleared) {
  PollableStop stop;
  ASSERT_GE(stop.Fd(), 0);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.Set();
  });
  pollfd entry{stop.Fd(), POLLIN, 0};
  EXPECT_EQ(poll(&entry, 1, 5000), 1);  // a thread blocked in poll() wakes too
  setter.join();
  EXPECT_TRUE(stop.WaitFor(5000));
  EXPECT_TRUE(stop.IsSet());
  stop.Clear();
  EXPECT_FALSE(stop.IsSet());
  entry.revents = 0;
  EXPECT_EQ(poll(&entry, 1, 0), 0);
}
