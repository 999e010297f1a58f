/*
 * Guards the flag with one mutex and wakes waiters through a condition variable; each wait tests
 * the flag itself, not just the wakeup.
 */
#include "launcher/StopSignal.h"

#include <chrono>

void StopSignal::Set() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    set_ = true;
  }
  changed_.notify_all();
}

bool StopSignal::IsSet() {
  std::lock_guard<std::mutex> guard(mutex_);
  return set_;
}

bool StopSignal::WaitFor(uint32_t ms) {
  std::unique_lock<std::mutex> guard(mutex_);
  return changed_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return set_; });
}
