// The window messages the upload engine sends its dialog about one file's transfer,
// and how a 64-bit byte count travels in them (high and low 32 bits).
#pragma once

#include <cstdint>

enum : uint32_t {
  WM_TRANSFER_PROGRESS = 3069,  // high, low: bytes on the server so far
  WM_TRANSFER_STOPPED = 3070,   // the transfer ended because of the stop
  WM_TRANSFER_END = 3071,       // wParam: one of the codes below
  WM_TRANSFER_START = 3074,     // high, low: the offset the data phase starts at
};

// wParam of WM_TRANSFER_END: the row status the file ends with.
enum : int32_t { TRANSFER_END_FAILED = 4, TRANSFER_END_DONE = 5, TRANSFER_END_BLOCKED = 10 };

inline intptr_t HighPart(int64_t value) { return static_cast<intptr_t>(static_cast<uint64_t>(value) >> 32); }
inline intptr_t LowPart(int64_t value) { return static_cast<intptr_t>(static_cast<uint64_t>(value) & 0xFFFFFFFFu); }
inline int64_t JoinParts(intptr_t high, intptr_t low) {
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                              static_cast<uint32_t>(low));
}
