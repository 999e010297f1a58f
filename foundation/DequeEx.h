// A queue shared between threads: std::deque under a CXLock. Every queued worker
// keeps its items in one.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <type_traits>

#include "foundation/XLock.h"

template <typename T>
class CDequeEx {
 public:
  CDequeEx() = default;
  CDequeEx(const CDequeEx&) = delete;
  CDequeEx& operator=(const CDequeEx&) = delete;
  // Elements are destroyed by value; pointees are not freed.
  virtual ~CDequeEx() = default;

  void PushBack(T item) {
    std::lock_guard<CXLock> guard(lock_);
    items_.push_back(std::move(item));
    count_.store(items_.size(), std::memory_order_relaxed);
  }

  // Moves the front element to `out` and returns 1; 0 (out untouched) when empty.
  int PopFront(T& out) {
    std::lock_guard<CXLock> guard(lock_);
    if (items_.empty()) return 0;
    out = std::move(items_.front());
    items_.pop_front();
    count_.store(items_.size(), std::memory_order_relaxed);
    return 1;
  }

  // Empties the deque; for deques of owned pointers, deletes every element first.
  void Clear() {
    static_assert(!std::is_same_v<T, void*>, "a deque of void* cannot delete its elements");
    std::lock_guard<CXLock> guard(lock_);
    if constexpr (std::is_pointer_v<T>) {
      for (T item : items_) delete item;
    }
    items_.clear();
    count_.store(0, std::memory_order_relaxed);
  }

  // The element count, read without the lock: a hint only; taking an element is
  // always confirmed by PopFront.
  size_t SizeHint() const { return count_.load(std::memory_order_relaxed); }

  // Runs f(container) under the lock, for the walks a using module needs.
  template <typename F>
  decltype(auto) WithLocked(F&& f) {
    std::lock_guard<CXLock> guard(lock_);
    struct Recount {
      CDequeEx* self;
      ~Recount() { self->count_.store(self->items_.size(), std::memory_order_relaxed); }
    } recount{this};
    return f(items_);
  }

 private:
  CXLock lock_;
  std::deque<T> items_;
  std::atomic<size_t> count_{0};
};
