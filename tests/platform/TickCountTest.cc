/*
 * Checks that tick differences are read as signed 32-bit values that stay right when the unsigned
 * millisecond counter wraps, and that TickCount advances by about the real time slept.
 */
#include "platform/TickCount.h"

#include <gtest/gtest.h>

using platform::TickBefore;
using platform::TickDiff;

TEST(TickCountTest, ComparesAcrossTheWrap) {
  const struct {
    uint32_t later, earlier;
    int32_t diff;
  } cases[] = {
      {1000, 500, 500},
      {500, 1000, -500},
      {5, 0xFFFFFFFBu, 10},  // 10 ms after the wrap
      {0xFFFFFFFBu, 5, -10},
  };
  for (const auto& c : cases) {
    // Wrap case: 5 - 0xFFFFFFFB is 10 modulo 2^32, read as int32 that is +10; with the arguments
    // swapped it is -10.
    EXPECT_EQ(TickDiff(c.later, c.earlier), c.diff);
    EXPECT_EQ(TickBefore(c.earlier, c.later), c.diff > 0);
  }
}

TEST(TickCountTest, IsMonotonicMilliseconds) {
  const uint32_t start = platform::TickCount();
  timespec pause{0, 20 * 1000 * 1000};
  nanosleep(&pause, nullptr);
  const int32_t elapsed = TickDiff(platform::TickCount(), start);
  // 19 allows for whole-millisecond ticks; 2000 only catches a wildly wrong clock.
  EXPECT_GE(elapsed, 19);
  EXPECT_LT(elapsed, 2000);
}
