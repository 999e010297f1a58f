#include "launcher/net/ObjBroker.h"

CObjBroker::~CObjBroker() { StopAndTakeAll(); }

bool CObjBroker::Push(void* object) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stop_.load()) return false;
    queue_.push_back(object);
  }
  work_.Set();
  return true;
}

void* CObjBroker::Pop() {
  while (!stop_.load()) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (!queue_.empty()) {
        void* object = queue_.front();
        queue_.pop_front();
        // Signals coalesce in the event: pass one on while work is left, so no
        // idle waiter sleeps beside a full queue.
        if (!queue_.empty()) work_.Set();
        return object;
      }
    }
    waiting_.store(1);
    work_.Wait();
    waiting_.store(0);
  }
  work_.Set();  // the next waiter wakes and sees the stop as well
  return nullptr;
}

std::vector<void*> CObjBroker::StopAndTakeAll() {
  std::vector<void*> left;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_.store(true);
    left.assign(queue_.begin(), queue_.end());
    queue_.clear();
  }
  work_.Set();
  return left;
}

std::vector<void*> CObjBroker::TakeAll() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<void*> left(queue_.begin(), queue_.end());
  queue_.clear();
  return left;
}

void CObjBroker::Reopen() {
  std::lock_guard<std::mutex> guard(lock_);
  stop_.store(false);
  work_.Reset();
}

size_t CObjBroker::Count() {
  std::lock_guard<std::mutex> guard(lock_);
  return queue_.size();
}
