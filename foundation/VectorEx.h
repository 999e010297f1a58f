// An array shared between threads: std::vector under a CXLock.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "foundation/XLock.h"

template <typename T>
class CVectorEx {
 public:
  CVectorEx() = default;
  CVectorEx(const CVectorEx&) = delete;
  CVectorEx& operator=(const CVectorEx&) = delete;
  virtual ~CVectorEx() = default;

  void PushBack(T item) {
    std::lock_guard<CXLock> guard(lock_);
    items_.push_back(std::move(item));
  }

  size_t Size() {
    std::lock_guard<CXLock> guard(lock_);
    return items_.size();
  }

  // A copy of element i, or nothing when i is out of range.
  std::optional<T> At(size_t i) {
    std::lock_guard<CXLock> guard(lock_);
    if (i >= items_.size()) return std::nullopt;
    return items_[i];
  }

  void Clear() {
    std::lock_guard<CXLock> guard(lock_);
    items_.clear();
  }

  template <typename F>
  decltype(auto) WithLocked(F&& f) {
    std::lock_guard<CXLock> guard(lock_);
    return f(items_);
  }

 private:
  CXLock lock_;
  std::vector<T> items_;
};
