// An event that wakes one waiter per Set() and resets itself, with timed waits:
// the wake-up primitive of every queued worker.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class AutoResetEvent {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  explicit AutoResetEvent(bool initiallySignalled = false) : signalled_(initiallySignalled) {}
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  // Signals the event; a signal with nobody waiting is kept for the next wait.
  void Set();
  // Clears a pending signal.
  void Reset();
  // Waits until signalled (consuming the signal) or until timeoutMs passes.
  // Returns true when signalled, false on time-out.
  bool Wait(uint32_t timeoutMs = kInfinite);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_;
};

}  // namespace platform
