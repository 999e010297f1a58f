// The queued-worker pattern shared by the clients' worker threads: one thread, one
// auto-reset event and one locked queue. Posts from any thread are handled on the
// worker thread one at a time, in posting order; one wake drains the whole queue.
//
// Stopping clears the running flag, wakes the thread and waits until it has ended
// (after the item it is handling, if any) before anything is freed, handling
// meanwhile the messages sent to the stopping thread's windows; items still
// queued are discarded unhandled. A derived class that overrides Handle or Discard
// calls Stop() first thing in its own destructor, so the thread never runs into a
// half-destroyed object.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "foundation/DequeEx.h"
#include "foundation/XThread.h"
#include "platform/AutoResetEvent.h"

template <typename Item>
class CQueuedWorker : public CXThreadHandler {
 public:
  CQueuedWorker() {
    // Qualified call: the thread must not dispatch through the object while the
    // derived constructors are still running.
    thread_ = CXThread::Start([this] { return this->CQueuedWorker::Run(); });
  }
  ~CQueuedWorker() override { Stop(); }

  // Queues an item and wakes the thread. False, with the item not taken, once
  // stopping has begun or when no thread runs: the caller still owns what it holds.
  bool Post(Item item) {
    const bool queued = queue_.WithLocked([&](std::deque<Item>& items) {
      if (!running_.load(std::memory_order_relaxed) || !thread_) return false;
      items.push_back(std::move(item));
      return true;
    });
    if (queued) {
      event_.Set();
      waiting_.store(0, std::memory_order_relaxed);
    }
    return queued;
  }

  // Ends the thread and discards what is left in the queue. Idempotent.
  void Stop() {
    queue_.WithLocked([&](std::deque<Item>&) { running_.store(0, std::memory_order_relaxed); });
    event_.Set();
    waiting_.store(0, std::memory_order_relaxed);
    if (thread_) {
      // The thread may be blocked in a send to one of the stopping thread's windows.
      thread_->WaitForEndHandlingMessages();
      thread_.reset();
    }
    Item item{};
    while (queue_.PopFront(item)) Discard(item);
  }

  bool IsRunning() const { return running_.load(std::memory_order_relaxed) != 0; }
  // 1 while the thread sleeps on its event; informative only.
  int IsWaiting() const { return waiting_.load(std::memory_order_relaxed); }

  uint32_t Run() override {
    while (running_.load(std::memory_order_relaxed)) {
      waiting_.store(1, std::memory_order_relaxed);
      event_.Wait();
      waiting_.store(0, std::memory_order_relaxed);
      Item item{};
      for (;;) {
        if (!running_.load(std::memory_order_relaxed)) return 1;
        if (!queue_.PopFront(item)) break;
        Handle(item);
      }
    }
    return 0;
  }

 protected:
  // Handles (and frees) one item on the worker thread.
  virtual void Handle(Item& item) = 0;
  // Frees an item that was queued but never handled.
  virtual void Discard(Item&) {}

 private:
  std::atomic<int> running_{1};
  std::atomic<int> waiting_{0};
  platform::AutoResetEvent event_;
  CDequeEx<Item> queue_;
  std::unique_ptr<CXThread> thread_;
};
