// The shared inside of a completion port: the queue of finished operations, and
// the two readiness sets that carry the sockets' operations on.
//
// Inbound readiness (receives, accepts) is waited for by the port's takers: a
// taker that finds the queue empty polls the inbound set (one taker at a time,
// the others sleep), so bytes arriving for a waiting worker wake that worker,
// which copies them and handles the completion with no hand-off. Before it sleeps,
// the polling taker keeps polling for a short while (kSpinBeforeSleep), so the next
// request of a peer in a quick exchange finds it awake. Outbound
// readiness (sends the socket buffer could not take at once, connects) is waited
// for by the port's reactor threads, so a worker never waits for room in a socket
// buffer.
//
// Sockets keep the core alive (shared), so a socket that outlives its port finds a
// closed core, never freed memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/ports/Overlapped.h"

namespace platform {

class OverlappedSocketState;

enum class TakeResult { kCompletion, kTimeout, kClosed };

class PortCore {
 public:
  // Null when the epoll sets, the wake-up descriptors or the threads cannot be made.
  static std::shared_ptr<PortCore> Create(int reactorThreads);
  ~PortCore();
  PortCore(const PortCore&) = delete;
  PortCore& operator=(const PortCore&) = delete;

  // Queues a completion; false (nothing queued) once the port is closed.
  bool Enqueue(const Completion& completion);
  // Waits up to timeoutMs (negative: without limit) for the oldest completion,
  // carrying on ready receives and accepts meanwhile.
  TakeResult Take(Completion& out, int timeoutMs);
  size_t QueuedCount();

  // Registers `fd` for the socket in both sets, not yet armed; 0 or errno.
  int Register(const std::shared_ptr<OverlappedSocketState>& state, int fd, uint64_t& id);
  // Registers the socket's new descriptor (after an accept); the inbound side armed.
  int Rebind(uint64_t id, int fd, bool armOutbound);
  // Arms one side for a single report: at once when the descriptor is ready now,
  // else at its next change. A reported side stays quiet until armed again.
  void ArmInbound(uint64_t id, int fd);
  void ArmOutbound(uint64_t id, int fd);
  // Stops watching; safe after Close.
  void Unregister(uint64_t id, int fd);

  // Wakes every taker with kClosed, drops what is queued, ends and joins the reactors.
  void Close();
  bool IsClosed();

 private:
  PortCore() = default;
  void RunReactor();
  std::shared_ptr<OverlappedSocketState> Find(uint64_t id);
  // Polls the inbound set once (with mutex held on entry and exit).
  void PollInbound(std::unique_lock<std::mutex>& lock, int timeoutMs);

  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::deque<Completion> queue_;
  bool closed_ = false;
  bool polling_ = false;     // a taker is polling the inbound set
  bool wakeSignalled_ = false;  // takerWakeFd_ holds an unread wake-up

  std::mutex registryMutex_;
  std::unordered_map<uint64_t, std::weak_ptr<OverlappedSocketState>> registry_;
  uint64_t nextId_ = 1;
  int inboundFd_ = -1;    // epoll set polled by takers
  int outboundFd_ = -1;   // epoll set of the reactor threads
  int takerWakeFd_ = -1;  // in the inbound set: ends a taker's poll
  int reactorWakeFd_ = -1;  // in the outbound set: ends the reactors at Close

  std::mutex closeMutex_;
  std::vector<std::thread> reactors_;
};

}  // namespace platform
