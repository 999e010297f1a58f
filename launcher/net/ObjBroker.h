// The queue of the launcher's request workers: object pointers pushed by any
// thread and popped in order by waiting threads, each push waking one waiter.
// Once stopped it takes nothing more and every waiter returns null.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/AutoResetEvent.h"

class CObjBroker {
 public:
  CObjBroker() = default;
  CObjBroker(const CObjBroker&) = delete;
  CObjBroker& operator=(const CObjBroker&) = delete;
  // Stops; objects still queued are dropped without being released.
  virtual ~CObjBroker();

  // Queues `object`; false once stopped (the caller keeps it).
  bool Push(void* object);
  // The oldest object, waiting without limit; null once stopped.
  void* Pop();
  // Sets the stop flag, wakes every waiter and returns what was still queued.
  std::vector<void*> StopAndTakeAll();
  // Empties the queue and returns what it held.
  std::vector<void*> TakeAll();
  // Lets Push queue again after a stop.
  void Reopen();

  bool IsStopping() const { return stop_.load(); }
  // 1 while some thread waits in Pop; informative only.
  int IsWaiting() const { return waiting_.load(); }
  size_t Count();

 private:
  std::mutex lock_;
  std::deque<void*> queue_;
  platform::AutoResetEvent work_;
  std::atomic<bool> stop_{false};
  std::atomic<int> waiting_{0};
};
