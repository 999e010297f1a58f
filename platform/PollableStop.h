// A stop request that a waiting thread notices at once: a flag, plus a descriptor
// that is readable while the flag is set, so a thread blocked in poll() on a socket
// wakes up too.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

class PollableStop {
 public:
  PollableStop();
  ~PollableStop();
  PollableStop(const PollableStop&) = delete;
  PollableStop& operator=(const PollableStop&) = delete;

  void Set();
  void Clear();
  bool IsSet() const { return set_.load(std::memory_order_acquire); }
  // Waits up to timeoutMs; true when the signal is set.
  bool WaitFor(uint32_t timeoutMs) const;
  // Readable while set; -1 when no descriptor could be made (then WaitFor polls).
  int Fd() const { return fd_; }

 private:
  std::atomic<bool> set_{false};
  int fd_;
};

}  // namespace platform
