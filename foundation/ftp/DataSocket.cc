/*
 * Connects a passive data socket: the numeric target is turned into an address without a name
 * lookup, a non-blocking socket with optional buffer sizes connects within the time limit, and a
 * failed attempt is tried once more.
 */
#include "foundation/ftp/DataSocket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

int ConnectOnce(const addrinfo& address, const DataSocketOptions& options) {
  const int fd = socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (options.receiveBufferBytes > 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &options.receiveBufferBytes, sizeof options.receiveBufferBytes);
  }
  if (options.sendBufferBytes > 0) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &options.sendBufferBytes, sizeof options.sendBufferBytes);
  }
  if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
  // A non-blocking connect normally reports EINPROGRESS; writability within the time limit plus a
  // zero SO_ERROR means connected, while a time-out or error closes the socket.
  if (errno == EINPROGRESS) {
    pollfd entry{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    if (poll(&entry, 1, static_cast<int>(options.connectTimeoutMs)) == 1 &&
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
      return fd;
    }
  }
  close(fd);
  return -1;
}

}  // namespace

int ConnectDataSocket(const FtpDataTarget& target, const DataSocketOptions& options) {
  if (target.address.empty() || target.port == 0) return -1;
  addrinfo hints{};
  // Numeric flags keep getaddrinfo from resolving names, so a host name fails here.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(target.address.c_str(), std::to_string(target.port).c_str(), &hints, &found) != 0 || !found) {
    return -1;
  }
  int fd = -1;
  // Only the first resolved address is tried, at most twice.
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) fd = ConnectOnce(*found, options);
  freeaddrinfo(found);
  return fd;
}
