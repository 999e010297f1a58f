/*
 * Gives each public socket call a thin front over a shared OverlappedSocketState. Option and
 * address calls run their system call on the descriptor under the state's lock through
 * WithDescriptor; they return EBADF when the socket is closed, otherwise 0 or the errno. Posts
 * hand the Overlapped block and the buffer to the state's queues. Because the state is held by
 * shared pointer, a pending accept on a listener keeps its target's state alive.
 */
#include "platform/ports/OverlappedSocket.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/ports/OverlappedSocketState.h"

namespace platform {

namespace {
// Turns a 0/-1 system call result into 0 or the errno it left. It reads errno at once, before
// another call can change it.
int Result(int rc) { return rc == 0 ? 0 : errno; }
}  // namespace

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Each socket gets its state at construction, even before Open, so IsOpen and the posts can answer
// from the state without a null check.
OverlappedSocket::OverlappedSocket() : state_(std::make_shared<OverlappedSocketState>()) {}

OverlappedSocket::~OverlappedSocket() { Close(); }

int OverlappedSocket::Open() { return state_->Open(); }

bool OverlappedSocket::IsOpen() const { return state_->IsOpen(); }

bool OverlappedSocket::IsAssociated() const { return state_->IsAssociated(); }

int OverlappedSocket::SetReuseAddress(bool on) {
  return state_->WithDescriptor([on](int fd) {
    const int value = on ? 1 : 0;
    return Result(setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value));
  });
}

int OverlappedSocket::SetKeepAlive(uint32_t idleMs, uint32_t intervalMs) {
  return state_->WithDescriptor([idleMs, intervalMs](int fd) {
    const int on = 1;
    // The kernel counts in whole seconds; never below one.
    const int idle = idleMs < 1000 ? 1 : static_cast<int>(idleMs / 1000);
    // The same rounding down as for idle: 2500 ms gives 2 s, and 999 ms gives 1 s.
    const int interval = intervalMs < 1000 ? 1 : static_cast<int>(intervalMs / 1000);
    // Keep-alive is switched on first. A failure here returns before TCP_KEEPIDLE is set, and
    // options already set stay as they are.
    if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) return errno;
    if (setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0) return errno;
    return Result(setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval));
  });
}

int OverlappedSocket::SetNoDelay(bool on) {
  return state_->WithDescriptor([on](int fd) {
    const int value = on ? 1 : 0;
    return Result(setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value));
  });
}

int OverlappedSocket::Bind(const sockaddr_in& address) {
  return state_->WithDescriptor([&address](int fd) {
    // The length is fixed at sizeof(sockaddr_in), so only an IPv4 address is bound.
    return Result(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address));
  });
}

int OverlappedSocket::Listen(int backlog) {
  return state_->WithDescriptor([backlog](int fd) { return Result(listen(fd, backlog)); });
}

int OverlappedSocket::LocalAddress(sockaddr_in& out) const {
  return state_->WithDescriptor([&out](int fd) {
    socklen_t size = sizeof out;
    return Result(getsockname(fd, reinterpret_cast<sockaddr*>(&out), &size));
  });
}

int OverlappedSocket::PeerAddress(sockaddr_in& out) const {
  return state_->WithDescriptor([&out](int fd) {
    socklen_t size = sizeof out;
    return Result(getpeername(fd, reinterpret_cast<sockaddr*>(&out), &size));
  });
}

int OverlappedSocket::Recv(Overlapped* overlapped, char* data, size_t length) {
  return state_->PostRecv(overlapped, data, length);
}

int OverlappedSocket::Send(Overlapped* overlapped, const char* data, size_t length) {
  return state_->PostSend(overlapped, data, length);
}

int OverlappedSocket::Accept(Overlapped* overlapped, OverlappedSocket& into) {
  // Passes the target's state rather than the target itself, so the listener's queued accept can
  // hold it.
  return state_->PostAccept(overlapped, into.state_);
}

int OverlappedSocket::Connect(Overlapped* overlapped, const sockaddr_in& peer) {
  return state_->PostConnect(overlapped, peer);
}

void OverlappedSocket::Close() { state_->Close(); }

}  // namespace platform
