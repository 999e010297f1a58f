// Reads the head of an HTTP response at the front of a byte stream: the status line
// and the header lines up to the first empty line. The relay takes two things from
// it: the status code and, for a range reply, which bytes the Content-Range names.
// Good: the whole head is there (its length given); bad: the bytes cannot start a
// response, or the head runs past the limit; indeterminate: more bytes are needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/net/FrameResult.h"

struct ContentRange {
  int64_t first = -1;  // -1 with "*" (a 416 reply names no bytes)
  int64_t last = -1;
  int64_t total = -1;  // -1 with "*" (length unknown)
};

struct ResponseHead {
  static constexpr size_t kMaxLength = 64 * 1024;

  FrameStatus status = FrameStatus::kIndeterminate;
  size_t length = 0;  // bytes of the head, its empty line included
  int statusCode = 0;
  bool hasContentRange = false;
  bool contentRangeValid = false;  // one well-formed value (repeats must agree)
  ContentRange contentRange;
};

ResponseHead ParseResponseHead(std::string_view available, size_t maxLength = ResponseHead::kMaxLength);

// "bytes first-last/total", "bytes first-last/*" or "bytes */total"; false when malformed.
bool ParseContentRange(std::string_view value, ContentRange& out);
