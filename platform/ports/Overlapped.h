// The block that every overlapped operation starts with. The caller owns it (and
// usually embeds it as the first member of its own per-operation record); the port
// hands the same address back with the operation's completion.
#pragma once

#include <cerrno>
#include <cstdint>

namespace platform {

// Error of an operation that was still pending when its socket was closed.
inline constexpr int kOperationAborted = ECANCELED;

struct Overlapped {
  // 0 while pending and after success; the errno of a failed operation.
  int status = 0;
  // Bytes moved by the finished operation.
  uint32_t transferred = 0;

  // Called before every post, so a reused block never shows an old result.
  void Clear() {
    status = 0;
    transferred = 0;
  }
};

// One entry taken from a completion port.
struct Completion {
  uintptr_t key = 0;
  Overlapped* overlapped = nullptr;  // null for a completion posted without a block
  uint32_t bytes = 0;
  int error = 0;  // 0: success
};

}  // namespace platform
