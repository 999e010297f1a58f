// What a framing parser says about the front of a received byte stream: a whole
// message of `length` bytes is there (good), the bytes can never start a valid
// message (bad: the connection is closed), or more bytes are needed (indeterminate).
#pragma once

#include <cstddef>

enum class FrameStatus { kGood, kBad, kIndeterminate };

struct FrameResult {
  FrameStatus status = FrameStatus::kIndeterminate;
  size_t length = 0;

  static FrameResult Good(size_t length) { return {FrameStatus::kGood, length}; }
  static FrameResult Bad() { return {FrameStatus::kBad, 0}; }
  static FrameResult NeedMore() { return {FrameStatus::kIndeterminate, 0}; }
};
