// An IPv4 TCP socket whose receives, sends, accepts and connects are posted and
// finish as completions on the port it is associated with. Sends on one socket
// complete in posting order, each once all its bytes are written; a receive
// completes with whatever arrived (0 bytes: the peer closed). Closing completes
// every pending operation as aborted before it returns, so no caller's buffer is
// touched afterwards. Every call is safe from any thread.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/ports/Overlapped.h"

namespace platform {

class OverlappedSocketState;

// 127.0.0.1:port.
sockaddr_in LoopbackAddress(uint16_t port);

class OverlappedSocket {
 public:
  OverlappedSocket();
  // Closes the socket.
  ~OverlappedSocket();
  OverlappedSocket(const OverlappedSocket&) = delete;
  OverlappedSocket& operator=(const OverlappedSocket&) = delete;

  // Makes the descriptor (not connected). 0 or errno.
  int Open();
  bool IsOpen() const;
  bool IsAssociated() const;

  int SetReuseAddress(bool on);
  // TCP keep-alive: first probe after idleMs of silence, then every intervalMs.
  int SetKeepAlive(uint32_t idleMs, uint32_t intervalMs);
  // TCP_NODELAY: small writes leave at once instead of waiting for the peer's ACK.
  int SetNoDelay(bool on);
  int Bind(const sockaddr_in& address);
  int Listen(int backlog);
  int LocalAddress(sockaddr_in& out) const;
  int PeerAddress(sockaddr_in& out) const;

  // Posts. 0: taken, and exactly one completion follows. Otherwise the errno and
  // no completion (EBADF: closed; EINVAL: not associated). The buffer must stay
  // valid until the completion or until Close returns.
  int Recv(Overlapped* overlapped, char* data, size_t length);
  int Send(Overlapped* overlapped, const char* data, size_t length);
  // Takes the next connection into `into`, an opened socket that is not connected;
  // the completion arrives on this (listening) socket's port under its key.
  int Accept(Overlapped* overlapped, OverlappedSocket& into);
  int Connect(Overlapped* overlapped, const sockaddr_in& peer);

  void Close();

 private:
  friend class CompletionPort;
  std::shared_ptr<OverlappedSocketState> state_;
};

}  // namespace platform
