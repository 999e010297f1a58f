// The lock member of every locked container, session and socket: a recursive
// critical section (its owner may enter it again) with an informative held flag.
#pragma once

#include <atomic>
#include <mutex>

class CXLock {
 public:
  CXLock() = default;
  CXLock(const CXLock&) = delete;
  CXLock& operator=(const CXLock&) = delete;
  // Torn down only when no thread holds or waits for it.
  ~CXLock() { held_.store(0, std::memory_order_relaxed); }

  void Lock() {
    mutex_.lock();
    held_.store(1, std::memory_order_relaxed);
  }
  void Unlock() {
    held_.store(0, std::memory_order_relaxed);
    mutex_.unlock();
  }
  // 1 while some thread is inside the lock; for diagnostics only.
  int IsHeld() const { return held_.load(std::memory_order_relaxed); }

  // BasicLockable, so std::lock_guard<CXLock> works.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  std::recursive_mutex mutex_;
  std::atomic<int> held_{0};
};
