#include "platform/messages/WindowChannel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/storage/PrivateFiles.h"
#include "platform/storage/RuntimeFolderHandle.h"
#include "platform/messages/ThreadMessageQueue.h"
#include "platform/messages/WindowRegistry.h"
#include "platform/messages/WindowWire.h"

namespace platform {
namespace {

// One receive buffer per nesting level: a handler may wait in a send of its own and
// receive the next frame meanwhile, while its own frame's bytes must stay intact.
thread_local std::vector<std::unique_ptr<std::byte[]>> tFrameBuffers;
thread_local size_t tFrameDepth = 0;

class FrameBuffer {
 public:
  FrameBuffer() {
    if (tFrameDepth == tFrameBuffers.size()) tFrameBuffers.push_back(std::make_unique<std::byte[]>(kMaxFrameBytes));
    data_ = tFrameBuffers[tFrameDepth++].get();
  }
  ~FrameBuffer() { --tFrameDepth; }
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;
  std::byte* data() { return data_; }

 private:
  std::byte* data_;
};

struct IncomingConnection {
  explicit IncomingConnection(int socket) : fd(socket) {}
  ~IncomingConnection() { close(fd); }
  IncomingConnection(const IncomingConnection&) = delete;
  IncomingConnection& operator=(const IncomingConnection&) = delete;
  int fd;
  uint64_t ioId = 0;
};

void SendReply(const IncomingConnection& connection, uint32_t sequence, uint32_t outcome, intptr_t result) {
  FrameHeader header;
  header.kind = static_cast<uint32_t>(FrameKind::kReply);
  header.sequence = sequence;
  header.message = outcome;
  header.result = result;
  // A sender that is gone or does not read its replies simply never gets this one.
  send(connection.fd, &header, sizeof header, MSG_DONTWAIT | MSG_NOSIGNAL);
}

// The answer to a frame from another process; kept alive (and with it the
// connection) until it has been sent, even when the window goes meanwhile.
class RemoteReply : public ReplyTarget {
 public:
  RemoteReply(std::shared_ptr<IncomingConnection> connection, uint32_t sequence)
      : connection_(std::move(connection)), sequence_(sequence) {}
  bool Reply(intptr_t result) override { return Finish(kReplyHandled, result); }
  bool Finish(uint32_t outcome, intptr_t result) {
    if (done_) return false;
    done_ = true;
    SendReply(*connection_, sequence_, outcome, result);
    return true;
  }

 private:
  std::shared_ptr<IncomingConnection> connection_;
  uint32_t sequence_;
  bool done_ = false;
};

// The sender's credentials of a received record, and any descriptors it carried
// closed: nothing here takes descriptors from another process.
bool TakeCredentials(msghdr& msg, ucred* credentials) {
  bool found = false;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET) continue;
    if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len == CMSG_LEN(sizeof(ucred))) {
      std::memcpy(credentials, CMSG_DATA(c), sizeof(ucred));
      found = true;
    } else if (c->cmsg_type == SCM_RIGHTS) {
      const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        close(fd);
      }
    }
  }
  return found;
}

}  // namespace

struct WindowChannel::State : std::enable_shared_from_this<WindowChannel::State> {
  WindowHandle window = 0;
  ThreadMessageQueue* queue = nullptr;  // the owner thread's; outlives the channel
  std::shared_ptr<RuntimeFolderHandle> folder;
  std::string socketName;
  int listenFd = -1;
  uint64_t listenId = 0;
  std::unordered_map<uint64_t, std::shared_ptr<IncomingConnection>> connections;

  void Accept();
  void Receive(const std::shared_ptr<IncomingConnection>& connection);
  void Drop(const IncomingConnection& connection);
  void Close();
};

void WindowChannel::State::Accept() {
  for (;;) {
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid() ||
        connections.size() >= kMaxConnectionsPerWindow) {
      close(fd);
      continue;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);  // inherited from the listener; made sure
    auto connection = std::make_shared<IncomingConnection>(fd);
    std::weak_ptr<State> self = weak_from_this();
    std::weak_ptr<IncomingConnection> weakConnection = connection;
    connection->ioId = queue->AddIo(fd, [self, weakConnection](uint32_t) {
      auto state = self.lock();
      auto live = weakConnection.lock();
      if (state && live) state->Receive(live);
    });
    if (connection->ioId != 0) connections[connection->ioId] = std::move(connection);
  }
}

void WindowChannel::State::Drop(const IncomingConnection& connection) {
  queue->RemoveIo(connection.ioId);
  connections.erase(connection.ioId);  // closed once no reply holds it any more
}

void WindowChannel::State::Receive(const std::shared_ptr<IncomingConnection>& connection) {
  FrameBuffer buffer;
  iovec iov{buffer.data(), kMaxFrameBytes};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int) * 16)];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(connection->fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    Drop(*connection);
    return;
  }
  ucred credentials{};
  const bool haveCredentials = TakeCredentials(msg, &credentials);
  // The credentials of this very record, not of whoever connected: a socket handed
  // to a process of another user is refused as well. Oversized records are cut by
  // the kernel (MSG_TRUNC) and refused.
  FrameHeader header;
  std::span<const std::byte> payload;
  if (!haveCredentials || credentials.uid != geteuid() || (msg.msg_flags & MSG_TRUNC) ||
      !ParseFrame({buffer.data(), static_cast<size_t>(n)}, &header, &payload) ||
      header.kind == static_cast<uint32_t>(FrameKind::kReply)) {
    Drop(*connection);
    return;
  }
  const bool isSend = header.kind == static_cast<uint32_t>(FrameKind::kSend);
  RemoteReply reply(connection, header.sequence);

  Message message{window, header.message, 0, 0, {credentials.pid, 0}};
  CopyData copyData;
  if (header.message == kMessageCopyData) {
    if (!isSend) return;  // bytes are only lent for the length of a send
    if (WindowOwnerPid(header.senderWindow) == credentials.pid) message.sender.window = header.senderWindow;
    copyData.dwData = header.copyDataTag;
    copyData.bytes = payload;
    message.wParam = message.sender.window;
    message.lParam = reinterpret_cast<intptr_t>(&copyData);
  } else {
    auto record = WindowRegistry::Instance().Find(window);
    if (!record || !record->AcceptsValueMessage(header.message)) {
      if (isSend) reply.Finish(kReplyRefused, 0);
      return;
    }
    message.wParam = static_cast<intptr_t>(header.wParam);
    message.lParam = static_cast<intptr_t>(header.lParam);
  }

  if (!isSend) {
    queue->Post(message);
    return;
  }
  intptr_t result = 0;
  bool delivered;
  {
    ThreadMessageQueue::ReplyScope scope(*queue, &reply);
    delivered = DispatchToWindow(message, &result);
  }
  reply.Finish(delivered ? kReplyHandled : kReplyRefused, result);
}

void WindowChannel::State::Close() {
  for (auto& [id, connection] : connections) queue->RemoveIo(id);
  connections.clear();
  if (listenFd >= 0) {
    queue->RemoveIo(listenId);
    close(listenFd);
    listenFd = -1;
    unlinkat(folder->Fd(), socketName.c_str(), 0);
  }
}

std::unique_ptr<WindowChannel> WindowChannel::Open(WindowHandle window, ThreadMessageQueue& queue,
                                                   std::shared_ptr<RuntimeFolderHandle> folder, std::string* error) {
  auto state = std::make_shared<State>();
  state->window = window;
  state->queue = &queue;
  state->folder = std::move(folder);
  state->socketName = WindowSocketName(window);
  const int dir = state->folder->Fd();

  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    FailErrno(error, "cannot make a window socket");
    return nullptr;
  }
  state->listenFd = fd;
  const int on = 1;
  socklen_t length = 0;
  const sockaddr_un address = state->folder->SocketAddress(state->socketName, &length);
  // A file of this name can only be left by an ended process that had our pid.
  unlinkat(dir, state->socketName.c_str(), 0);
  if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      fchmodat(dir, state->socketName.c_str(), 0600, 0) != 0 || listen(fd, 64) != 0) {
    FailErrno(error, "cannot listen on " + state->folder->Path() + "/" + state->socketName);
    state->Close();
    return nullptr;
  }
  std::weak_ptr<State> self = state;
  state->listenId = queue.AddIo(fd, [self](uint32_t) {
    if (auto live = self.lock()) live->Accept();
  });
  if (state->listenId == 0) {
    Fail(error, "cannot watch the window socket");
    state->Close();
    return nullptr;
  }
  return std::unique_ptr<WindowChannel>(new WindowChannel(std::move(state)));
}

WindowChannel::~WindowChannel() { state_->Close(); }

}  // namespace platform
