// Millisecond ticks as an unsigned 32-bit count that wraps about every 49.7 days,
// so two ticks are compared by their signed difference, never by < or >.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of the monotonic clock, truncated to 32 bits.
uint32_t TickCount();

// later - earlier as a signed count: positive when `later` is after `earlier`,
// correct across the wrap as long as the two are less than 2^31 ms apart.
inline int32_t TickDiff(uint32_t later, uint32_t earlier) {
  return static_cast<int32_t>(later - earlier);
}

// True when tick `a` lies before tick `b`.
inline bool TickBefore(uint32_t a, uint32_t b) { return TickDiff(b, a) > 0; }

}  // namespace platform
