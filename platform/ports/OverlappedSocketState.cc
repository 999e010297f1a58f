#include "platform/ports/OverlappedSocketState.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/ports/PortCore.h"

namespace platform {

namespace {
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
constexpr uint32_t kOutboundEvents = EPOLLOUT | EPOLLHUP | EPOLLERR;
}  // namespace

bool OverlappedSocketState::Runner::Enter() {
  int s = state_.load();
  for (;;) {
    if (s == kIdle) {
      if (state_.compare_exchange_weak(s, kRunning)) return true;
    } else if (s == kRunning) {
      if (state_.compare_exchange_weak(s, kRunAgain)) return false;
    } else {
      return false;
    }
  }
}

bool OverlappedSocketState::Runner::AskAgain() {
  int s = state_.load();
  for (;;) {
    if (s == kIdle) return false;
    if (s == kRunAgain || state_.compare_exchange_weak(s, kRunAgain)) return true;
  }
}

bool OverlappedSocketState::Runner::Leave() {
  int expected = kRunning;
  if (state_.compare_exchange_strong(expected, kIdle)) return true;
  state_.store(kRunning);  // asked again while running: one more pass
  return false;
}

OverlappedSocketState::~OverlappedSocketState() {
  if (fd_ >= 0) close(fd_);
}

int OverlappedSocketState::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ >= 0) return EALREADY;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  fd_ = fd;
  connected_ = true;
  return 0;
}

bool OverlappedSocketState::IsOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return fd_ >= 0;
}

int OverlappedSocketState::Associate(const std::shared_ptr<PortCore>& port, uintptr_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) return EBADF;
  if (port_) return EEXIST;
  if (!port) return EINVAL;
  if (const int error = port->Register(shared_from_this(), fd_, id_)) return error;
  port_ = port;
  key_ = key;
  return 0;
}

bool OverlappedSocketState::IsAssociated() {
  std::lock_guard<std::mutex> lock(mutex_);
  return port_ != nullptr;
}

int OverlappedSocketState::PostRecv(Overlapped* ov, char* data, size_t length) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0) return EBADF;
    if (!port_ || !ov) return EINVAL;
    ov->Clear();
    recvs_.push_back({ov, data, length, 0});
    if (!connected_) return 0;
    if (drained_ && recvs_.size() == 1) {
      // The last receive left the socket empty a moment ago: arm for the next
      // arrival (reported at once if bytes came meanwhile) rather than spend a call
      // on the EAGAIN a try would most likely meet.
      drained_ = false;
      ArmInbound();
      return 0;
    }
  }
  // The poster waits for these bytes anyway: take what is there now on this thread
  // (no hand-off). Would it block, the next arrival wakes the taker polling the port.
  RunInbound();
  return 0;
}

int OverlappedSocketState::PostSend(Overlapped* ov, const char* data, size_t length) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0) return EBADF;
    if (!port_ || !ov) return EINVAL;
    ov->Clear();
    sends_.push_back({ov, const_cast<char*>(data), length, 0});
    // Connecting, or waiting for room in the socket buffer: the reactor goes on
    // when the socket reports, in posting order.
    if (!connected_ || wantOut_) return 0;
  }
  // The socket most likely has room: write now on this thread rather than wake a
  // reactor. A runner in progress (this or another thread) takes it on its next pass.
  RunOutbound();
  return 0;
}

int OverlappedSocketState::PostAccept(Overlapped* ov, const std::shared_ptr<OverlappedSocketState>& into) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0) return EBADF;
    if (!port_ || !ov || !into || into.get() == this) return EINVAL;
    {
      // Listener before target: the order AcceptWhileReady takes them in.
      std::lock_guard<std::mutex> target(into->mutex_);
      if (into->fd_ < 0) return EBADF;
      into->acceptSource_ = weak_from_this();
    }
    ov->Clear();
    accepts_.push_back({ov, into});
  }
  RunInbound();
  return 0;
}

int OverlappedSocketState::PostConnect(Overlapped* ov, const sockaddr_in& peer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) return EBADF;
  if (!port_ || !ov) return EINVAL;
  if (connect_) return EALREADY;
  ov->Clear();
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
    Complete(ov, 0, 0);
    return 0;
  }
  if (errno != EINPROGRESS) return errno;
  connect_ = ov;
  connected_ = false;
  ArmOutbound();
  return 0;
}

void OverlappedSocketState::OnInbound() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0) return;
  }
  RunInbound();
}

void OverlappedSocketState::OnOutbound(uint32_t events) {
  bool connectedNow = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0) return;
    wantOut_ = false;  // the report disarmed it
    connectedNow = RunConnect(events);
  }
  // Receives posted while connecting start now; they are few, so this thread takes them.
  if (connectedNow) RunInbound();
  RunOutbound();
}

void OverlappedSocketState::Close() {
  std::shared_ptr<OverlappedSocketState> source;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    source = acceptSource_.lock();
    acceptSource_.reset();
    closing_ = true;
  }
  // Not nested in our own lock: a listener is always locked before its target.
  if (source) source->CancelAcceptsInto(this);
  // A runner sees closing_ before its next system call; wait out the one in progress.
  while (!inbound_.IsIdle() || !outbound_.IsIdle()) std::this_thread::yield();

  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ >= 0) {
    if (port_) port_->Unregister(id_, fd_);
    close(fd_);
    fd_ = -1;
  }
  AbortAll();
  port_.reset();
  id_ = 0;
  key_ = 0;
  wantOut_ = false;
  drained_ = false;
  closing_ = false;
}

void OverlappedSocketState::ArmInbound() {
  if (!port_ || fd_ < 0) return;
  port_->ArmInbound(id_, fd_);
}

void OverlappedSocketState::ArmOutbound() {
  if (!port_ || fd_ < 0) return;
  wantOut_ = true;
  port_->ArmOutbound(id_, fd_);
}

void OverlappedSocketState::Complete(Overlapped* ov, int error, uint32_t bytes) {
  ov->status = error;
  ov->transferred = bytes;
  if (port_) port_->Enqueue({key_, ov, bytes, error});
}

bool OverlappedSocketState::RunConnect(uint32_t events) {
  if (!connect_) return false;
  if (!(events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
    ArmOutbound();
    return false;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  // A report that no error is pending is no connection yet: a socket joined to the
  // port before its connect reports a hang-up of its own, which may arrive only now.
  sockaddr_in peer{};
  socklen_t peerSize = sizeof peer;
  if (error == 0 && getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 && errno == ENOTCONN) {
    ArmOutbound();
    return false;
  }
  Overlapped* ov = connect_;
  connect_ = nullptr;
  connected_ = true;
  Complete(ov, error, 0);
  return true;
}

void OverlappedSocketState::RunInbound() {
  if (!inbound_.Enter()) return;
  do {
    AcceptWhileReady();
    ReceiveWhileReady();
  } while (!inbound_.Leave());
}

void OverlappedSocketState::RunOutbound() {
  if (!outbound_.Enter()) return;
  do {
    SendWhileReady();
  } while (!outbound_.Leave());
}

void OverlappedSocketState::AcceptWhileReady() {
  // accept4 copies nothing, so the whole step runs under the lock; that keeps a
  // target's Close (which cancels its accept) from slipping in between.
  std::lock_guard<std::mutex> lock(mutex_);
  while (CanRun() && !accepts_.empty()) {
    const int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (WouldBlock(error)) {
        ArmInbound();
        return;
      }
      if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
      Overlapped* failed = accepts_.front().ov;
      accepts_.pop_front();
      Complete(failed, error, 0);
      // Out of descriptors or memory: the connection stays in the backlog. Only the
      // front accept fails, with the reason, so that its owner tries again later (a
      // new post runs this again); failing them all would change nothing.
      if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) return;
      continue;
    }
    PendingAccept done = std::move(accepts_.front());
    accepts_.pop_front();
    const bool adopted = done.into->AdoptAccepted(fd);
    if (!adopted) close(fd);
    Complete(done.ov, adopted ? 0 : kOperationAborted, 0);
  }
}

bool OverlappedSocketState::AdoptAccepted(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0 || closing_) return false;
  // The connection takes the placeholder's descriptor number, so a system call
  // still running on the old one never meets a reused number.
  if (dup3(fd, fd_, O_CLOEXEC) < 0) return false;
  close(fd);
  connected_ = true;
  drained_ = false;
  acceptSource_.reset();
  if (port_) port_->Rebind(id_, fd_, wantOut_);
  return true;
}

void OverlappedSocketState::CancelAcceptsInto(const OverlappedSocketState* into) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = accepts_.begin(); it != accepts_.end();) {
    if (it->into.get() == into) {
      Complete(it->ov, kOperationAborted, 0);
      it = accepts_.erase(it);
    } else {
      ++it;
    }
  }
}

// Only the inbound runner takes receives off the queue and Close waits for it, so
// the front entry read under the lock is still the front after the copy.
bool OverlappedSocketState::NextOf(const std::deque<PendingIo>& queue, PendingIo& op, int& fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!CanRun() || queue.empty()) return false;
  op = queue.front();
  fd = fd_;
  return true;
}

void OverlappedSocketState::ReceiveWhileReady() {
  PendingIo op;
  int fd;
  while (NextOf(recvs_, op, fd)) {
    ssize_t n;
    if (op.length == 0) {
      // An empty buffer completes, with 0 bytes, once data or the end is there.
      char probe;
      n = recv(fd, &probe, 1, MSG_PEEK);
      if (n > 0) n = 0;
    } else {
      n = recv(fd, op.data, op.length, 0);
    }
    const int error = n < 0 ? errno : 0;
    if (n < 0 && error == EINTR) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (n < 0 && WouldBlock(error)) {
      ArmInbound();
      return;
    }
    recvs_.pop_front();
    drained_ = n > 0 && static_cast<size_t>(n) < op.length;
    Complete(op.ov, error, n < 0 ? 0 : static_cast<uint32_t>(n));
  }
}

void OverlappedSocketState::SendWhileReady() {
  PendingIo op;
  int fd;
  while (NextOf(sends_, op, fd)) {
    ssize_t n = 0;
    if (op.done < op.length) n = send(fd, op.data + op.done, op.length - op.done, MSG_NOSIGNAL);
    const int error = n < 0 ? errno : 0;
    if (n < 0 && error == EINTR) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (n < 0 && WouldBlock(error)) {
      ArmOutbound();
      return;
    }
    PendingIo& front = sends_.front();
    if (n < 0) {
      sends_.pop_front();
      Complete(op.ov, error, static_cast<uint32_t>(op.done));
      continue;
    }
    front.done += static_cast<size_t>(n);
    if (front.done < front.length) {
      // A short write means the socket buffer is full: wait for room rather than
      // spend a call on the EAGAIN that would follow.
      ArmOutbound();
      return;
    }
    sends_.pop_front();
    Complete(op.ov, 0, static_cast<uint32_t>(op.length));
  }
}

void OverlappedSocketState::AbortAll() {
  if (connect_) {
    Overlapped* ov = connect_;
    connect_ = nullptr;
    Complete(ov, kOperationAborted, 0);
  }
  for (const PendingIo& op : recvs_) Complete(op.ov, kOperationAborted, 0);
  recvs_.clear();
  for (const PendingIo& op : sends_) Complete(op.ov, kOperationAborted, static_cast<uint32_t>(op.done));
  sends_.clear();
  for (const PendingAccept& op : accepts_) Complete(op.ov, kOperationAborted, 0);
  accepts_.clear();
  connected_ = true;
}

}  // namespace platform
