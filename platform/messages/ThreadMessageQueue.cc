/*
 * Implements each thread's message queue. Other threads push posted messages and cross-thread
 * sends under the mutex and signal an eventfd; the owning thread takes them off in Run, HandleDue
 * or WaitUntil. Run and HandleDue wait on the loop set, which sees both eventfds, the timerfd and
 * the registered sockets. WaitUntil waits on the send set, which sees only the sent-wake eventfd
 * and the sockets, so a thread blocked in a send runs no posted message and no timer. A
 * CrossThreadSend leaves the waiting state at most once, through a compare-exchange, and that
 * wakes the sender unless the sender itself abandoned it. The queue sits in a thread_local holder:
 * it is made on first use and ended when the thread exits.
 */
#include "platform/messages/ThreadMessageQueue.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/messages/WindowRegistry.h"

namespace platform {
namespace {

// epoll ids of the queue's own descriptors; sockets get ids from 16 up.
constexpr uint64_t kSentWakeId = 1;
constexpr uint64_t kPostedWakeId = 2;
constexpr uint64_t kTimerId = 3;
// One epoll_wait returns at most this many events. The descriptors are level-triggered, so
// anything left over is reported again by the next wait.
constexpr int kMaxEvents = 32;

// Uses the monotonic clock, so deadlines and timer due times ignore changes to the wall clock. For
// example, 5 s and 250,000,000 ns gives 5250.
int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Adds 1 to the eventfd counter, which makes it readable in every epoll set that watches it until
// it is drained.
void Signal(int eventFd) {
  const uint64_t one = 1;
  // A full counter (never reached) or a closed queue only loses a redundant wake.
  [[maybe_unused]] const ssize_t n = write(eventFd, &one, sizeof one);
}

// Reads until the nonblocking descriptor has nothing left. This clears its readiness so
// level-triggered epoll stops reporting it.
void Drain(int fd) {
  uint64_t value;
  while (read(fd, &value, sizeof value) > 0) {
  }
}

// Registers read interest. The id comes back in data.u64, and DispatchEvents routes on it.
bool Watch(int set, int fd, uint64_t id) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = id;
  return epoll_ctl(set, EPOLL_CTL_ADD, fd, &event) == 0;
}

// The handler of a message sent from another thread of this process.
class CrossThreadReply : public ReplyTarget {
 public:
  // Lets ReplyMessage, through CurrentReplyTarget, settle the send early while its handler is
  // still running.
  explicit CrossThreadReply(CrossThreadSend& send) : send_(send) {}
  bool Reply(intptr_t result) override { return send_.Answer(result); }

 private:
  CrossThreadSend& send_;
};

}  // namespace

// ---------------------------------------------------------------- Deadline

Deadline Deadline::After(uint32_t timeoutMs) {
  Deadline deadline;
  // A timeout of 0xFFFFFFFF leaves atMs_ at -1, which RemainingMs turns into an unbounded
  // epoll_wait. Otherwise, a timeout of 250 at time 1000 gives atMs_ 1250.
  if (timeoutMs != 0xFFFFFFFFu) deadline.atMs_ = MonotonicMs() + timeoutMs;
  return deadline;
}

int Deadline::RemainingMs() const {
  if (atMs_ < 0) return -1;
  const int64_t left = atMs_ - MonotonicMs();
  // With atMs_ 1250 at time 1100 this returns 150. A deadline that has passed returns 0, so
  // epoll_wait only polls. The clamp keeps very long waits within int.
  return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 1 << 30));
}

// ---------------------------------------------------------------- CrossThreadSend

CrossThreadSend::CrossThreadSend(const Message& message, std::shared_ptr<ThreadMessageQueue> sender)
    : message_(message), sender_(std::move(sender)) {
  // The bytes are copied into this object, and lParam is pointed at the member copyData_. The
  // object is non-copyable and shared by both threads through shared_ptr, so the pointer stays
  // valid for as long as either side holds it.
  if (message.message == kMessageCopyData && message.lParam != 0) {
    const auto* data = reinterpret_cast<const CopyData*>(message.lParam);
    bytes_.assign(data->bytes.begin(), data->bytes.end());
    copyData_.dwData = data->dwData;
    copyData_.bytes = bytes_;
    message_.lParam = reinterpret_cast<intptr_t>(&copyData_);
  }
}

// Only the first move away from kWaiting succeeds; every later Answer, Cancel or Abandon returns
// false. Abandon skips the wake because the thread that would be woken is the one abandoning.
bool CrossThreadSend::Settle(int state) {
  int expected = kWaiting;
  if (!state_.compare_exchange_strong(expected, state, std::memory_order_acq_rel)) return false;
  if (state != kAbandoned) sender_->WakeForAnswer();
  return true;
}

bool CrossThreadSend::Answer(intptr_t result) {
  // Only the receiving thread answers, so nobody else writes result_; a sender that
  // abandons meanwhile never reads it.
  if (!IsWaiting()) return false;
  // result_ is written before the acq_rel exchange in Settle. A sender whose acquire load sees
  // kAnswered therefore also sees this value.
  result_ = result;
  return Settle(kAnswered);
}

bool CrossThreadSend::Cancel() { return Settle(kCancelled); }

bool CrossThreadSend::Abandon() { return Settle(kAbandoned); }

// ---------------------------------------------------------------- thread ownership

namespace {
// Trivially destructible, so it can still be read after the holder below is gone.
thread_local bool tQueueEnded = false;
}  // namespace

// Ends the thread's queue when the thread ends: its windows are destroyed and the
// senders still waiting on them are released.
class ThreadQueueHolder {
 public:
  // The flag is set first. ForThisThread and IfExists, if called while EndThread destroys windows,
  // then return null instead of making a new queue.
  ~ThreadQueueHolder() {
    tQueueEnded = true;
    if (queue) queue->EndThread();
    queue.reset();
  }
  std::shared_ptr<ThreadMessageQueue> queue;
};

namespace {
thread_local ThreadQueueHolder tHolder;
}  // namespace

// Made with new because the constructor is private. When Open fails, the partly opened queue is
// destroyed, closing its descriptors, and a later call tries again.
ThreadMessageQueue* ThreadMessageQueue::ForThisThread() {
  if (tQueueEnded) return nullptr;
  if (!tHolder.queue) {
    std::shared_ptr<ThreadMessageQueue> queue(new ThreadMessageQueue());
    if (!queue->Open()) return nullptr;
    tHolder.queue = std::move(queue);
  }
  return tHolder.queue.get();
}

ThreadMessageQueue* ThreadMessageQueue::IfExists() { return tQueueEnded ? nullptr : tHolder.queue.get(); }

// sentWake_ is in both sets, so queued sends and answers wake both Run and WaitUntil. postedWake_
// is only in the loop set. After a failure the destructor closes whatever was opened.
bool ThreadMessageQueue::Open() {
  loopSet_ = epoll_create1(EPOLL_CLOEXEC);
  sendSet_ = epoll_create1(EPOLL_CLOEXEC);
  sentWake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  postedWake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (loopSet_ < 0 || sendSet_ < 0 || sentWake_ < 0 || postedWake_ < 0) return false;
  return Watch(loopSet_, sentWake_, kSentWakeId) && Watch(sendSet_, sentWake_, kSentWakeId) &&
         Watch(loopSet_, postedWake_, kPostedWakeId);
}

ThreadMessageQueue::~ThreadMessageQueue() {
  for (int fd : {loopSet_, sendSet_, sentWake_, postedWake_, timerFd_}) {
    if (fd >= 0) close(fd);
  }
}

// Once ended_ is set under the lock, Post and QueueSend refuse. The sends taken out are cancelled
// after the lock is released, so their senders see a failed send.
void ThreadMessageQueue::EndThread() {
  DestroyWindowsOwnedBy(*this);
  std::deque<std::shared_ptr<CrossThreadSend>> sends;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    sends.swap(sent_);
    posted_.clear();
  }
  for (auto& send : sends) send->Cancel();
  timers_.clear();
}

// ---------------------------------------------------------------- any thread

bool ThreadMessageQueue::Post(const Message& message) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return false;
    // At kMaxPostedMessages the post is refused and counted. The wake is signalled after the lock
    // is released.
    if (posted_.size() >= kMaxPostedMessages) {
      ++refusedPosts_;
      return false;
    }
    posted_.push_back(message);
  }
  Signal(postedWake_);
  return true;
}

uint64_t ThreadMessageQueue::RefusedPosts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return refusedPosts_;
}

bool ThreadMessageQueue::QueueSend(std::shared_ptr<CrossThreadSend> send) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return false;
    sent_.push_back(std::move(send));
  }
  Signal(sentWake_);
  return true;
}

// A send still in sent_ has not been taken by the owner, so its handler never ran. Cancel settles
// it unless the sender already abandoned it.
bool ThreadMessageQueue::Withdraw(const std::shared_ptr<CrossThreadSend>& send) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find(sent_.begin(), sent_.end(), send);
    if (it == sent_.end()) return false;
    sent_.erase(it);
  }
  send->Cancel();
  return true;
}

void ThreadMessageQueue::WakeForAnswer() { Signal(sentWake_); }

// ---------------------------------------------------------------- owning thread

uint64_t ThreadMessageQueue::AddIo(int fd, IoHandler handler) {
  // Ids start at 16, after the fixed wake and timer ids. If the second registration fails, the
  // first is undone, so the descriptor is watched in both sets or in neither.
  const uint64_t id = nextIoId_++;
  if (!Watch(loopSet_, fd, id)) return 0;
  if (!Watch(sendSet_, fd, id)) {
    epoll_ctl(loopSet_, EPOLL_CTL_DEL, fd, nullptr);
    return 0;
  }
  io_[id] = std::make_shared<IoEntry>(IoEntry{fd, std::move(handler)});
  return id;
}

void ThreadMessageQueue::RemoveIo(uint64_t id) {
  auto it = io_.find(id);
  if (it == io_.end()) return;
  epoll_ctl(loopSet_, EPOLL_CTL_DEL, it->second->fd, nullptr);
  epoll_ctl(sendSet_, EPOLL_CTL_DEL, it->second->fd, nullptr);
  io_.erase(it);
}

// For the wake and timer ids this only clears readiness. The work they stand for is done by the
// Handle and Fire calls around each wait.
void ThreadMessageQueue::DispatchEvents(const epoll_event* events, int count) {
  for (int i = 0; i < count; ++i) {
    const uint64_t id = events[i].data.u64;
    if (id == kSentWakeId) {
      Drain(sentWake_);
    } else if (id == kPostedWakeId) {
      Drain(postedWake_);
    } else if (id == kTimerId) {
      Drain(timerFd_);
    } else {
      // An earlier handler of this batch may have removed the entry; the copy keeps
      // the handler alive while it runs, even if it removes itself.
      auto it = io_.find(id);
      if (it == io_.end()) continue;
      std::shared_ptr<IoEntry> entry = it->second;
      entry->handler(events[i].events);
    }
  }
}

// done() is checked again after handling sent messages, because one of those handlers may be what
// settles the awaited send. EINTR loops and recomputes the remaining time; any other epoll error
// returns the current done().
bool ThreadMessageQueue::WaitUntil(const std::function<bool()>& done, const Deadline& deadline) {
  epoll_event events[kMaxEvents];
  for (;;) {
    if (done()) return true;
    HandleSentMessages();
    if (done()) return true;
    const int timeout = deadline.RemainingMs();
    if (timeout == 0) return false;
    const int n = epoll_wait(sendSet_, events, kMaxEvents, timeout);
    if (n < 0 && errno != EINTR) return done();
    if (n > 0) DispatchEvents(events, n);
  }
}

// Takes one send at a time under the lock and runs its handler without the lock, so the handler
// can post or send to this same queue. The ReplyScope makes ReplyMessage inside the handler answer
// this send.
void ThreadMessageQueue::HandleSentMessages() {
  for (;;) {
    std::shared_ptr<CrossThreadSend> send;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (sent_.empty()) return;
      send = std::move(sent_.front());
      sent_.pop_front();
    }
    if (!send->IsWaiting()) continue;  // its sender gave up
    CrossThreadReply reply(*send);
    intptr_t result = 0;
    bool delivered;
    {
      ReplyScope scope(*this, &reply);
      delivered = DispatchToWindow(send->message(), &result);
    }
    // A message that was not delivered is cancelled, so its sender gets a failed send instead of a
    // result of 0.
    if (delivered) {
      send->Answer(result);  // no effect after an early ReplyMessage
    } else {
      send->Cancel();
    }
  }
}

bool ThreadMessageQueue::HasWaitingSends() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(sent_.begin(), sent_.end(), [](const auto& send) { return send->IsWaiting(); });
}

bool ThreadMessageQueue::HandlePosted() {
  // Only what was queued before: a handler that posts again runs on the next pass,
  // so one pass of the loop always ends.
  size_t count;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    count = posted_.size();
  }
  // A quit stops the pass early; what remains stays queued for the next pass.
  for (size_t i = 0; i < count && !quit_; ++i) {
    Message message;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (posted_.empty()) break;
      message = posted_.front();
      posted_.pop_front();
    }
    // A null target stops a ReplyMessage inside a posted handler from answering an outer send that
    // is still being handled.
    ReplyScope noSender(*this, nullptr);
    intptr_t ignored;
    DispatchToWindow(message, &ignored);
  }
  return !quit_;
}

// Only sets flags: the running handler finishes, and the loop checks quit_ between messages and
// timers.
void ThreadMessageQueue::Quit(int exitCode) {
  quit_ = true;
  exitCode_ = exitCode;
}

// Resetting quit_ lets a later Run or HandleDue start a fresh pass.
void ThreadMessageQueue::EndPassForQuit() {
  quit_ = false;
  // The pass drained the wakes of posts it left queued and of timers it did not fire;
  // a loop pumped from outside waits on LoopFd() alone and would never come back.
  bool postsLeft;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    postsLeft = !posted_.empty();
  }
  if (postsLeft) Signal(postedWake_);
  RearmTimer();  // a timer already due makes the timerfd readable at once
}

// Each pass runs sent messages, then posts, then due timers, and only then blocks. An epoll error
// other than EINTR ends the loop with -1.
int ThreadMessageQueue::Run() {
  epoll_event events[kMaxEvents];
  for (;;) {
    HandleSentMessages();
    HandlePosted();
    if (!quit_) FireDueTimers();
    if (quit_) {
      EndPassForQuit();
      return exitCode_;
    }
    const int n = epoll_wait(loopSet_, events, kMaxEvents, -1);
    if (n < 0 && errno != EINTR) return -1;
    if (n > 0) DispatchEvents(events, n);
  }
}

// A nonblocking pass for an outside event loop that waits on LoopFd(). The zero-timeout wait only
// dispatches sockets and clears wakes. Sent messages are handled again afterwards, so sends queued
// meanwhile are not left for a later pass.
PumpResult ThreadMessageQueue::HandleDue() {
  HandleSentMessages();
  epoll_event events[kMaxEvents];
  const int n = epoll_wait(loopSet_, events, kMaxEvents, 0);
  if (n > 0) DispatchEvents(events, n);
  HandleSentMessages();
  HandlePosted();
  if (!quit_) FireDueTimers();
  // The exit code is read before EndPassForQuit clears quit_.
  PumpResult result{quit_, quit_ ? exitCode_ : 0};
  if (quit_) EndPassForQuit();
  return result;
}

// ---------------------------------------------------------------- timers

bool ThreadMessageQueue::SetTimer(WindowHandle window, uintptr_t id, uint32_t periodMs) {
  // The timerfd is made with the first timer. If it cannot be watched it is closed again, so the
  // next SetTimer retries.
  if (timerFd_ < 0) {
    timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timerFd_ < 0) return false;
    if (!Watch(loopSet_, timerFd_, kTimerId)) {
      close(timerFd_);
      timerFd_ = -1;
      return false;
    }
  }
  // A period of 0 becomes 1 ms. Setting an existing id replaces its due time and gives it a new
  // order, so it fires after timers set earlier that fall due in the same millisecond. Set at 1000
  // with period 50, it is due at 1050.
  periodMs = std::max<uint32_t>(periodMs, 1);
  const int64_t due = MonotonicMs() + periodMs;
  auto it = std::find_if(timers_.begin(), timers_.end(),
                         [&](const Timer& t) { return t.window == window && t.id == id; });
  if (it == timers_.end()) {
    timers_.push_back(Timer{window, id, periodMs, due, nextTimerOrder_++});
  } else {
    *it = Timer{window, id, periodMs, due, nextTimerOrder_++};
  }
  RearmTimer();
  return true;
}

bool ThreadMessageQueue::KillTimer(WindowHandle window, uintptr_t id) {
  const auto removed = std::erase_if(timers_, [&](const Timer& t) { return t.window == window && t.id == id; });
  RearmTimer();
  return removed > 0;
}

// Arms the timerfd at the earliest due time as an absolute monotonic time. For example, 1250 ms
// becomes 1 s and 250,000,000 ns. An all-zero value would disarm it, so a due time of 0 is bumped
// to 1 ns.
void ThreadMessageQueue::RearmTimer() {
  if (timerFd_ < 0) return;
  itimerspec setting{};  // all zero: disarmed
  if (!timers_.empty()) {
    const int64_t due = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
                          return a.dueMs < b.dueMs;
                        })->dueMs;
    setting.it_value.tv_sec = due / 1000;
    setting.it_value.tv_nsec = (due % 1000) * 1000000;
    if (setting.it_value.tv_sec == 0 && setting.it_value.tv_nsec == 0) setting.it_value.tv_nsec = 1;
  }
  timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &setting, nullptr);
}

void ThreadMessageQueue::FireDueTimers() {
  if (timers_.empty()) return;
  // Clears the timerfd's readiness, so the loop does not wake again for this expiry; RearmTimer at
  // the end arms it for the next one.
  if (timerFd_ >= 0) Drain(timerFd_);
  const int64_t now = MonotonicMs();
  // Handlers may set, kill or re-enter timers: pick the due ones first, in the order
  // they fell due, and look each up again before it fires.
  std::vector<std::pair<int64_t, uint64_t>> due;
  for (const Timer& t : timers_) {
    if (t.dueMs <= now) due.emplace_back(t.dueMs, t.order);
  }
  // Pairs are sorted by due time and then by order, so timers due in the same millisecond fire in
  // the order they were set.
  std::sort(due.begin(), due.end());
  for (const auto& [dueMs, order] : due) {
    auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.order == order; });
    // A loop pumped inside an earlier handler may have fired it already.
    if (it == timers_.end() || it->dueMs > now) continue;
    // The next due time counts from now, not from the old due time, so missed periods do not fire
    // in a burst. Due at 1050 with period 50 and fired at 1120, it is next due at 1170.
    it->dueMs = now + it->periodMs;
    const Message message{it->window, kMessageTimer, static_cast<intptr_t>(it->id), 0, {getpid(), 0}};
    ReplyScope noSender(*this, nullptr);
    intptr_t ignored;
    DispatchToWindow(message, &ignored);
    // After a quit, the timers not yet fired stay due and fire on the next pass.
    if (quit_) break;
  }
  RearmTimer();
}

// Posts, queued sends and timers for the window are dropped. The sends are cancelled outside the
// lock, so their senders' SendMessageTimeout returns false.
void ThreadMessageQueue::ForgetWindow(WindowHandle window) {
  std::vector<std::shared_ptr<CrossThreadSend>> cancelled;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(posted_, [&](const Message& m) { return m.window == window; });
    for (auto it = sent_.begin(); it != sent_.end();) {
      if ((*it)->message().window == window) {
        cancelled.push_back(std::move(*it));
        it = sent_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& send : cancelled) send->Cancel();
  if (std::erase_if(timers_, [&](const Timer& t) { return t.window == window; }) > 0) RearmTimer();
}

}  // namespace platform
