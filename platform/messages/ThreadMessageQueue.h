// The message queue of one thread: what was posted and sent to its windows, its
// timers, and the sockets of its windows, all behind two epoll sets:
//   - the loop set (everything) is what the thread's loop, or another event loop
//     pumping it, waits on;
//   - the send set (no posted messages, no timers) is what the thread waits on while
//     it waits for the answer to a send, so that only sent messages run meanwhile.
// Other threads only post, queue sends and wake; everything else is done by the
// owning thread. Internal to the window layer (Window.h and MessageLoop.h are the
// interface).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/messages/MessageLoop.h"
#include "platform/messages/WindowMessage.h"

struct epoll_event;

namespace platform {

class ThreadMessageQueue;

// A point in time to wait until, or none.
class Deadline {
 public:
  static Deadline After(uint32_t timeoutMs);  // 0xFFFFFFFF: never
  // Milliseconds left for epoll_wait: -1 for no bound, 0 when passed.
  int RemainingMs() const;

 private:
  int64_t atMs_ = -1;
};

// A sent message being handled whose sender waits for the result.
class ReplyTarget {
 public:
  virtual ~ReplyTarget() = default;
  // Hands `result` to the sender; false when it was answered already.
  virtual bool Reply(intptr_t result) = 0;
};

// A message sent by one thread of this process to a window of another thread.
// Answered only on the receiving thread; abandoned only by the sender.
class CrossThreadSend {
 public:
  // Copies the bytes of a kMessageCopyData, so that a sender that gives up early
  // never leaves the receiver reading freed memory.
  CrossThreadSend(const Message& message, std::shared_ptr<ThreadMessageQueue> sender);
  CrossThreadSend(const CrossThreadSend&) = delete;
  CrossThreadSend& operator=(const CrossThreadSend&) = delete;

  const Message& message() const { return message_; }
  // The handler's result reaches the sender. False when already settled.
  bool Answer(intptr_t result);
  // The window went away before handling it: the sender gets a failed send.
  bool Cancel();
  // The sender stops waiting. False when it was settled first.
  bool Abandon();
  bool IsWaiting() const { return state_.load(std::memory_order_acquire) == kWaiting; }
  bool IsSettled() const { return !IsWaiting(); }
  bool WasAnswered() const { return state_.load(std::memory_order_acquire) == kAnswered; }
  // Valid once WasAnswered().
  intptr_t Result() const { return result_; }

 private:
  enum { kWaiting, kAnswered, kCancelled, kAbandoned };
  bool Settle(int state);
  Message message_;
  std::vector<std::byte> bytes_;
  CopyData copyData_;
  std::shared_ptr<ThreadMessageQueue> sender_;
  std::atomic<int> state_{kWaiting};
  intptr_t result_ = 0;
};

class ThreadMessageQueue : public std::enable_shared_from_this<ThreadMessageQueue> {
 public:
  using IoHandler = std::function<void(uint32_t events)>;

  // The calling thread's queue, made on first use; null when its descriptors cannot
  // be made.
  static ThreadMessageQueue* ForThisThread();
  // The calling thread's queue when it has one.
  static ThreadMessageQueue* IfExists();

  ~ThreadMessageQueue();
  ThreadMessageQueue(const ThreadMessageQueue&) = delete;
  ThreadMessageQueue& operator=(const ThreadMessageQueue&) = delete;

  // --- any thread ---
  bool Post(const Message& message);  // false once the thread has ended or the queue is full
  uint64_t RefusedPosts();             // posts refused because the queue was full
  bool QueueSend(std::shared_ptr<CrossThreadSend> send);
  // Takes back a send the thread has not taken yet and cancels it; false once taken.
  bool Withdraw(const std::shared_ptr<CrossThreadSend>& send);
  void WakeForAnswer();  // a send this thread waits on has been answered
  bool IsOwnerThread() const { return std::this_thread::get_id() == owner_; }

  // --- owning thread only ---
  // Watches `fd` (in both sets) and calls `handler` with its epoll events; 0 on failure.
  uint64_t AddIo(int fd, IoHandler handler);
  void RemoveIo(uint64_t id);

  // Waits for done() or the deadline, handling sent messages and socket traffic
  // (nothing posted, no timers) meanwhile. True when done() became true.
  bool WaitUntil(const std::function<bool()>& done, const Deadline& deadline);

  void HandleSentMessages();
  bool HasWaitingSends();
  PumpResult HandleDue();
  int Run();
  void Quit(int exitCode);
  int LoopFd() const { return loopSet_; }

  bool SetTimer(WindowHandle window, uintptr_t id, uint32_t periodMs);
  bool KillTimer(WindowHandle window, uintptr_t id);
  // Drops what waits for `window`: posts, timers, and sends (answered 0).
  void ForgetWindow(WindowHandle window);

  // The innermost sent message from another thread or process being handled; null
  // while a posted message or a timer handled inside it runs (they answer no sender).
  ReplyTarget* CurrentReplyTarget() const { return replyTargets_.empty() ? nullptr : replyTargets_.back(); }

  // Makes `target` the current reply target for the scope's life.
  class ReplyScope {
   public:
    ReplyScope(ThreadMessageQueue& queue, ReplyTarget* target) : queue_(queue) {
      queue_.replyTargets_.push_back(target);
    }
    ~ReplyScope() { queue_.replyTargets_.pop_back(); }
    ReplyScope(const ReplyScope&) = delete;
    ReplyScope& operator=(const ReplyScope&) = delete;

   private:
    ThreadMessageQueue& queue_;
  };

 private:
  struct IoEntry {
    int fd;
    IoHandler handler;
  };
  struct Timer {
    WindowHandle window;
    uintptr_t id;
    uint32_t periodMs;
    int64_t dueMs;
    uint64_t order;
  };

  ThreadMessageQueue() = default;
  bool Open();
  void EndThread();
  void DispatchEvents(const ::epoll_event* events, int count);
  bool HandlePosted();  // false when a quit was asked for
  void FireDueTimers();
  // Consumes a quit; what it left undone keeps LoopFd() readable for the next pass.
  void EndPassForQuit();
  void RearmTimer();
  friend class ThreadQueueHolder;

  std::thread::id owner_ = std::this_thread::get_id();
  int loopSet_ = -1;
  int sendSet_ = -1;
  int sentWake_ = -1;    // eventfd: a send was queued or answered
  int postedWake_ = -1;  // eventfd: a message was posted
  int timerFd_ = -1;     // timerfd, made with the first timer

  std::mutex mutex_;  // guards posted_, refusedPosts_, sent_, ended_
  std::deque<Message> posted_;
  uint64_t refusedPosts_ = 0;
  std::deque<std::shared_ptr<CrossThreadSend>> sent_;
  bool ended_ = false;

  std::unordered_map<uint64_t, std::shared_ptr<IoEntry>> io_;
  uint64_t nextIoId_ = 16;
  std::vector<Timer> timers_;
  uint64_t nextTimerOrder_ = 0;
  std::vector<ReplyTarget*> replyTargets_;
  bool quit_ = false;
  int exitCode_ = 0;
};

}  // namespace platform
