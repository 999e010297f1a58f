#include "platform/messages/RemoteWindowSender.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/storage/RuntimeFolderHandle.h"
#include "platform/messages/ThreadMessageQueue.h"

namespace platform {
namespace {

// A post waits for nothing but room in the socket (or a free place in the backlog).
constexpr uint32_t kPostTimeoutMs = 1000;

struct Waiter {
  uint32_t sequence = 0;
  bool done = false;
  bool handled = false;
  intptr_t result = 0;
};

// This thread's connection to one window of another process.
class Link : public std::enable_shared_from_this<Link> {
 public:
  Link(WindowHandle target, int fd, std::shared_ptr<ThreadMessageQueue> queue)
      : target_(target), fd_(fd), queue_(std::move(queue)) {}
  ~Link() { Close(); }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  bool Watch();
  int fd() const { return fd_; }
  uint32_t NextSequence() { return ++sequence_; }
  void Await(Waiter* waiter) { waiters_.push_back(waiter); }
  void StopAwaiting(Waiter* waiter) { std::erase(waiters_, waiter); }
  // Closes the connection, fails every send still waiting on it and forgets it.
  void Break();

 private:
  void OnReadable();
  void Close();

  WindowHandle target_;
  int fd_;
  std::shared_ptr<ThreadMessageQueue> queue_;  // kept: the thread's queue may end first
  uint64_t ioId_ = 0;
  uint32_t sequence_ = 0;
  std::vector<Waiter*> waiters_;
};

thread_local std::unordered_map<WindowHandle, std::shared_ptr<Link>> tLinks;

bool Link::Watch() {
  std::weak_ptr<Link> self = weak_from_this();
  ioId_ = queue_->AddIo(fd_, [self](uint32_t) {
    if (auto live = self.lock()) live->OnReadable();
  });
  return ioId_ != 0;
}

void Link::Close() {
  if (fd_ >= 0) {
    queue_->RemoveIo(ioId_);
    close(fd_);
    fd_ = -1;
  }
  for (Waiter* waiter : waiters_) waiter->done = true;
  waiters_.clear();
}

void Link::Break() {
  auto keep = shared_from_this();
  Close();
  auto it = tLinks.find(target_);
  if (it != tLinks.end() && it->second.get() == this) tLinks.erase(it);
}

void Link::OnReadable() {
  // One record per wake: the descriptor is watched level-triggered, so another record
  // wakes the thread again, and the common case (one answer) costs no extra call.
  FrameHeader header;
  ssize_t n;
  do {
    // MSG_TRUNC: the length of the whole record, so anything but a bare header shows.
    n = recv(fd_, &header, sizeof header, MSG_DONTWAIT | MSG_TRUNC);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n != static_cast<ssize_t>(sizeof header) || header.magic != kFrameMagic ||
      header.kind != static_cast<uint32_t>(FrameKind::kReply)) {
    Break();  // closed by the other side, or not speaking our protocol
    return;
  }
  auto it = std::find_if(waiters_.begin(), waiters_.end(),
                         [&](const Waiter* w) { return w->sequence == header.sequence; });
  if (it == waiters_.end()) return;  // nobody waits for it any more
  (*it)->done = true;
  (*it)->handled = header.message == kReplyHandled;
  (*it)->result = static_cast<intptr_t>(header.result);
  waiters_.erase(it);
}

std::shared_ptr<Link> Connect(WindowHandle target, ThreadMessageQueue& queue, const Deadline& deadline) {
  auto folder = RuntimeFolderHandle::Current();
  if (!folder) return nullptr;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  auto fail = [fd]() -> std::shared_ptr<Link> {
    close(fd);
    return nullptr;
  };
  // Our credentials ride on every record from the first one on.
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  // A connect blocks only while the window's backlog is full; bound it like the send.
  const int remaining = deadline.RemainingMs();
  if (remaining > 0) {
    timeval limit{remaining / 1000, (remaining % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  }
  socklen_t length = 0;
  const sockaddr_un address = folder->SocketAddress(WindowSocketName(target), &length);
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail();
  // The socket must be the one its handle names: listened on by that process, of our user.
  ucred peer{};
  socklen_t peerLength = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 || peer.uid != geteuid() ||
      peer.pid != WindowOwnerPid(target)) {
    return fail();
  }
  if (fcntl(fd, F_SETFL, O_NONBLOCK) != 0) return fail();
  auto link = std::make_shared<Link>(target, fd, queue.shared_from_this());
  if (!link->Watch()) return nullptr;  // the link closes the descriptor
  tLinks[target] = link;
  return link;
}

// Writes one record; waits (bounded) only while the socket's buffer is full.
int SendRecord(int fd, FrameHeader& header, std::span<const std::byte> payload, const Deadline& deadline) {
  iovec parts[2] = {{&header, sizeof header}, {const_cast<std::byte*>(payload.data()), payload.size()}};
  msghdr msg{};
  msg.msg_iov = parts;
  msg.msg_iovlen = payload.empty() ? 1 : 2;
  for (;;) {
    if (sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    const int remaining = deadline.RemainingMs();
    pollfd writable{fd, POLLOUT, 0};
    if (remaining == 0 || poll(&writable, 1, remaining) == 0) return ETIMEDOUT;
  }
}

// Delivers one record over this thread's connection to `target`, connecting when
// there is none. A kept connection may have been closed by the other side since its
// last use (the window went, or its process): then one fresh connection is tried.
std::shared_ptr<Link> Deliver(WindowHandle target, FrameHeader& header, std::span<const std::byte> payload,
                              ThreadMessageQueue& queue, const Deadline& deadline) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::shared_ptr<Link> link;
    auto cached = tLinks.find(target);
    const bool kept = cached != tLinks.end();
    link = kept ? cached->second : Connect(target, queue, deadline);
    if (!link) return nullptr;
    header.sequence = link->NextSequence();
    const int error = SendRecord(link->fd(), header, payload, deadline);
    if (error == 0) return link;
    link->Break();
    if (!kept || error == ETIMEDOUT) return nullptr;
  }
  return nullptr;
}

}  // namespace

bool SendToRemoteWindow(WindowHandle target, FrameHeader header, std::span<const std::byte> payload,
                        uint32_t timeoutMs, intptr_t* result) {
  ThreadMessageQueue* queue = ThreadMessageQueue::ForThisThread();
  if (!queue) return false;
  const Deadline deadline = Deadline::After(timeoutMs);
  header.kind = static_cast<uint32_t>(FrameKind::kSend);
  std::shared_ptr<Link> link = Deliver(target, header, payload, *queue, deadline);
  if (!link) return false;
  Waiter waiter;
  waiter.sequence = header.sequence;
  link->Await(&waiter);
  if (!queue->WaitUntil([&] { return waiter.done; }, deadline)) {
    link->StopAwaiting(&waiter);
    link->Break();  // a late answer must never be taken for the answer to a later send
    return false;
  }
  if (!waiter.handled) return false;
  *result = waiter.result;
  return true;
}

bool PostToRemoteWindow(WindowHandle target, FrameHeader header) {
  ThreadMessageQueue* queue = ThreadMessageQueue::ForThisThread();
  if (!queue) return false;
  header.kind = static_cast<uint32_t>(FrameKind::kPost);
  return Deliver(target, header, {}, *queue, Deadline::After(kPostTimeoutMs)) != nullptr;
}

}  // namespace platform
