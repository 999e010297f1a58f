// The inside of an overlapped socket: its descriptor and the operations posted on
// it that have not finished yet. Each finished operation becomes one completion on
// the port, in posting order per direction.
//
// Who does the copying: receives and accepts run on the port's takers (the posting
// worker tries at once, unless the previous receive just emptied the socket; when
// it would block, the taker that polls the port picks it up); a send is tried at once by the posting thread, and only what the socket
// buffer cannot take now is left to the port's reactor threads, so a worker never
// waits for room and a reply costs no hand-off. An operation
// that would block arms its side of the socket's one-shot registration. The system
// calls run outside the queue lock, so a post never waits for a copy in progress;
// Close waits for the copies in progress, so nothing touches a caller's buffer
// after it returns.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/ports/Overlapped.h"

namespace platform {

class PortCore;

class OverlappedSocketState : public std::enable_shared_from_this<OverlappedSocketState> {
 public:
  OverlappedSocketState() = default;
  ~OverlappedSocketState();
  OverlappedSocketState(const OverlappedSocketState&) = delete;
  OverlappedSocketState& operator=(const OverlappedSocketState&) = delete;

  // A new non-blocking IPv4 TCP descriptor; 0 or errno.
  int Open();
  bool IsOpen();

  int Associate(const std::shared_ptr<PortCore>& port, uintptr_t key);
  bool IsAssociated();

  // Each returns 0 when the operation was taken (its completion follows), else the
  // errno and nothing is queued.
  int PostRecv(Overlapped* ov, char* data, size_t length);
  int PostSend(Overlapped* ov, const char* data, size_t length);
  int PostAccept(Overlapped* ov, const std::shared_ptr<OverlappedSocketState>& into);
  int PostConnect(Overlapped* ov, const sockaddr_in& peer);

  // Runs `f(fd)` under the lock; EBADF when closed.
  template <typename F>
  int WithDescriptor(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0) return EBADF;
    return f(fd_);
  }

  // The inbound side was reported ready (called by a taker of the port).
  void OnInbound();
  // The outbound side was reported with these epoll events (called by a reactor).
  void OnOutbound(uint32_t events);

  // Closes the descriptor; every pending operation completes as aborted before it returns.
  void Close();

 private:
  struct PendingIo {
    Overlapped* ov;
    char* data;
    size_t length;
    size_t done;
  };
  struct PendingAccept {
    Overlapped* ov;
    std::shared_ptr<OverlappedSocketState> into;
  };
  // Who carries on one direction's operations: at most one thread at a time; a
  // thread that finds it busy leaves a request for one more pass instead of waiting.
  enum RunnerState : int { kIdle = 0, kRunning = 1, kRunAgain = 2 };
  class Runner {
   public:
    // True when the caller is now the runner; false when the runner was asked again.
    bool Enter();
    // True when the runner is done; false when it must make one more pass.
    bool Leave();
    // Asks a runner in progress for one more pass; false when none is running.
    bool AskAgain();
    bool IsIdle() const { return state_.load() == kIdle; }

   private:
    std::atomic<int> state_{kIdle};
  };

  void RunInbound();   // accepts and receives
  void RunOutbound();  // sends
  // One pass each, until the socket would block or nothing is queued.
  void AcceptWhileReady();
  void ReceiveWhileReady();
  void SendWhileReady();
  // Copies the front operation of `queue` and the descriptor, under the lock; false
  // when there is none or the socket cannot run now.
  bool NextOf(const std::deque<PendingIo>& queue, PendingIo& op, int& fd);

  // With mutex_ held.
  void Complete(Overlapped* ov, int error, uint32_t bytes);
  // True when a pending connect finished.
  bool RunConnect(uint32_t events);
  void AbortAll();
  void ArmInbound();
  void ArmOutbound();
  bool CanRun() const { return fd_ >= 0 && !closing_ && connected_; }

  // Hands an accepted descriptor to this socket; false when it was closed meanwhile.
  bool AdoptAccepted(int fd);
  // Drops the pending accepts of this listener that would fill `into`.
  void CancelAcceptsInto(const OverlappedSocketState* into);

  std::mutex mutex_;  // everything below, never held across a copy
  int fd_ = -1;
  bool closing_ = false;
  std::shared_ptr<PortCore> port_;
  uintptr_t key_ = 0;
  uint64_t id_ = 0;
  bool connected_ = true;  // false from a connect post until its completion
  bool wantOut_ = false;   // armed for writability
  bool drained_ = false;   // the last receive took less than it could: nothing was left
  Overlapped* connect_ = nullptr;
  std::deque<PendingIo> recvs_;
  std::deque<PendingIo> sends_;
  std::deque<PendingAccept> accepts_;
  // The listener whose pending accept will fill this socket.
  std::weak_ptr<OverlappedSocketState> acceptSource_;

  Runner inbound_;
  Runner outbound_;
};

}  // namespace platform
