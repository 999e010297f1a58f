/*
 * Tests AutoResetEvent: Set leaves one signal that the next Wait takes and clears, Reset drops it,
 * and Wait takes milliseconds or kInfinite.
 */
#include "platform/AutoResetEvent.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/TickCount.h"

using platform::AutoResetEvent;

TEST(AutoResetEventTest, OneSetReleasesOneWaitAndIsKeptUntilThen) {
  AutoResetEvent event;
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  event.Set();  // signals do not add up
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
}

TEST(AutoResetEventTest, TimedWaitTimesOutAndWakesOnSet) {
  AutoResetEvent event;
  const uint32_t start = platform::TickCount();
  EXPECT_FALSE(event.Wait(50));
  // 49 rather than 50 allows one tick of slack.
  EXPECT_GE(platform::TickDiff(platform::TickCount(), start), 49);

  std::thread setter([&] {
    usleep(20000);
    event.Set();
  });
  EXPECT_TRUE(event.Wait(AutoResetEvent::kInfinite));
  setter.join();
}
