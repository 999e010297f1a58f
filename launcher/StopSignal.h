// A one-way stop flag that any number of threads can wait on with a time limit:
// the request workers' pauses while a client starts end at once when the launcher
// stops, so a stop is never held up by them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class StopSignal {
 public:
  // Sets the flag and wakes every waiter; later waits return at once.
  void Set();
  bool IsSet();
  // Waits up to `ms`; true when the flag is (or becomes) set.
  bool WaitFor(uint32_t ms);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};
