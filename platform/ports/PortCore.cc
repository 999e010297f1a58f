#include "platform/ports/PortCore.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/ports/OverlappedSocketState.h"

namespace platform {

namespace {
constexpr uint64_t kWakeId = 0;
constexpr uint32_t kInbound = EPOLLIN | EPOLLRDHUP;
constexpr uint32_t kOutbound = EPOLLOUT;
constexpr int kEventsPerPoll = 16;
// How long a taker keeps polling without sleeping before it blocks: a little over
// the round trip of a peer that answers at once, woken from its own wait.
constexpr std::chrono::microseconds kSpinBeforeSleep{500};

// The port whose inbound events this thread is handling in PollInbound.
thread_local const PortCore* pollingCore = nullptr;

// With a single processor the spin would only keep the peer from running.
bool SpinsBeforeSleeping() {
  static const bool spins = std::thread::hardware_concurrency() > 1;
  return spins;
}

int AddFd(int set, int fd, uint32_t events, uint64_t id) {
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = id;
  return epoll_ctl(set, EPOLL_CTL_ADD, fd, &ev) == 0 ? 0 : errno;
}

void ModFd(int set, int fd, uint32_t events, uint64_t id) {
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = id;
  epoll_ctl(set, EPOLL_CTL_MOD, fd, &ev);
}

void Signal(int fd) {
  const uint64_t one = 1;
  if (write(fd, &one, sizeof one) < 0) {
    // The counter is far from full; a failed write leaves nothing to undo.
  }
}
}  // namespace

std::shared_ptr<PortCore> PortCore::Create(int reactorThreads) {
  std::shared_ptr<PortCore> core(new (std::nothrow) PortCore());
  if (!core) return nullptr;
  core->inboundFd_ = epoll_create1(EPOLL_CLOEXEC);
  core->outboundFd_ = epoll_create1(EPOLL_CLOEXEC);
  core->takerWakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  core->reactorWakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (core->inboundFd_ < 0 || core->outboundFd_ < 0 || core->takerWakeFd_ < 0 || core->reactorWakeFd_ < 0) {
    return nullptr;
  }
  if (AddFd(core->inboundFd_, core->takerWakeFd_, EPOLLIN, kWakeId) != 0) return nullptr;
  if (AddFd(core->outboundFd_, core->reactorWakeFd_, EPOLLIN, kWakeId) != 0) return nullptr;
  try {
    for (int i = 0; i < reactorThreads; ++i) core->reactors_.emplace_back([raw = core.get()] { raw->RunReactor(); });
  } catch (const std::system_error&) {
    return nullptr;  // the destructor joins the threads already started
  }
  return core;
}

PortCore::~PortCore() {
  Close();
  for (int fd : {inboundFd_, outboundFd_, takerWakeFd_, reactorWakeFd_}) {
    if (fd >= 0) close(fd);
  }
}

bool PortCore::Enqueue(const Completion& completion) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (closed_) return false;
    queue_.push_back(completion);
    if (polling_ && !wakeSignalled_ && pollingCore != this) {
      wakeSignalled_ = true;
      Signal(takerWakeFd_);
    }
  }
  queueReady_.notify_one();
  return true;
}

TakeResult PortCore::Take(Completion& out, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  std::unique_lock<std::mutex> lock(queueMutex_);
  for (;;) {
    if (closed_) return TakeResult::kClosed;
    if (!queue_.empty()) {
      out = queue_.front();
      queue_.pop_front();
      return TakeResult::kCompletion;
    }
    int remaining = -1;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      remaining = left > 0 ? static_cast<int>(left) : 0;
    }
    if (!polling_) {
      const bool last = remaining == 0;
      PollInbound(lock, remaining);
      if (last && queue_.empty() && !closed_) return TakeResult::kTimeout;
      continue;
    }
    if (remaining < 0) {
      queueReady_.wait(lock);
    } else if (remaining == 0 || queueReady_.wait_until(lock, deadline) == std::cv_status::timeout) {
      if (queue_.empty() && !closed_) return TakeResult::kTimeout;
    }
  }
}

void PortCore::PollInbound(std::unique_lock<std::mutex>& lock, int timeoutMs) {
  polling_ = true;
  lock.unlock();
  epoll_event events[kEventsPerPoll];
  int n = 0;
  if (timeoutMs != 0 && SpinsBeforeSleeping()) {
    // A peer in a request/answer exchange sends again within tens of microseconds;
    // found awake, this thread saves the wake-up that would cost about as much.
    const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
    do {
      n = epoll_wait(inboundFd_, events, kEventsPerPoll, 0);
    } while (n == 0 && std::chrono::steady_clock::now() < until);
  }
  if (n == 0) n = epoll_wait(inboundFd_, events, kEventsPerPoll, timeoutMs);
  // Completions this thread queues now are seen when it returns: no wake-up to itself.
  pollingCore = this;
  for (int i = 0; i < n; ++i) {
    if (events[i].data.u64 == kWakeId) continue;
    if (auto state = Find(events[i].data.u64)) state->OnInbound();
  }
  pollingCore = nullptr;
  lock.lock();
  polling_ = false;
  if (wakeSignalled_) {
    uint64_t count;
    if (read(takerWakeFd_, &count, sizeof count) < 0) {
      // Already drained; nothing to do.
    }
    wakeSignalled_ = false;
  }
  // Another taker may take over the polling.
  queueReady_.notify_one();
}

size_t PortCore::QueuedCount() {
  std::lock_guard<std::mutex> lock(queueMutex_);
  return queue_.size();
}

int PortCore::Register(const std::shared_ptr<OverlappedSocketState>& state, int fd, uint64_t& id) {
  std::lock_guard<std::mutex> lock(registryMutex_);
  if (IsClosed()) return EBADF;
  const uint64_t newId = nextId_++;
  if (const int error = AddFd(inboundFd_, fd, EPOLLONESHOT, newId)) return error;
  if (const int error = AddFd(outboundFd_, fd, EPOLLONESHOT, newId)) {
    epoll_ctl(inboundFd_, EPOLL_CTL_DEL, fd, nullptr);
    return error;
  }
  registry_[newId] = state;
  id = newId;
  return 0;
}

int PortCore::Rebind(uint64_t id, int fd, bool armOutbound) {
  std::lock_guard<std::mutex> lock(registryMutex_);
  if (!registry_.count(id)) return EBADF;
  if (const int error = AddFd(inboundFd_, fd, EPOLLONESHOT | kInbound, id)) return error;
  return AddFd(outboundFd_, fd, EPOLLONESHOT | (armOutbound ? kOutbound : 0u), id);
}

void PortCore::ArmInbound(uint64_t id, int fd) { ModFd(inboundFd_, fd, EPOLLONESHOT | kInbound, id); }

void PortCore::ArmOutbound(uint64_t id, int fd) { ModFd(outboundFd_, fd, EPOLLONESHOT | kOutbound, id); }

void PortCore::Unregister(uint64_t id, int fd) {
  std::lock_guard<std::mutex> lock(registryMutex_);
  if (!registry_.erase(id) || fd < 0) return;
  epoll_ctl(inboundFd_, EPOLL_CTL_DEL, fd, nullptr);
  epoll_ctl(outboundFd_, EPOLL_CTL_DEL, fd, nullptr);
}

std::shared_ptr<OverlappedSocketState> PortCore::Find(uint64_t id) {
  std::lock_guard<std::mutex> lock(registryMutex_);
  auto it = registry_.find(id);
  return it == registry_.end() ? nullptr : it->second.lock();
}

bool PortCore::IsClosed() {
  std::lock_guard<std::mutex> lock(queueMutex_);
  return closed_;
}

void PortCore::Close() {
  std::lock_guard<std::mutex> once(closeMutex_);
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (!closed_) {
      closed_ = true;
      queue_.clear();
      Signal(takerWakeFd_);  // stays readable: any later poll returns at once
    }
  }
  queueReady_.notify_all();
  if (!reactors_.empty()) {
    Signal(reactorWakeFd_);  // stays readable, so every reactor thread sees it
    for (auto& reactor : reactors_) reactor.join();
    reactors_.clear();
  }
  std::lock_guard<std::mutex> lock(registryMutex_);
  registry_.clear();
}

void PortCore::RunReactor() {
  epoll_event events[kEventsPerPoll];
  for (;;) {
    const int n = epoll_wait(outboundFd_, events, kEventsPerPoll, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < n; ++i) {
      if (events[i].data.u64 == kWakeId) {
        if (IsClosed()) return;
        continue;
      }
      if (auto state = Find(events[i].data.u64)) state->OnOutbound(events[i].events);
    }
  }
}

}  // namespace platform
