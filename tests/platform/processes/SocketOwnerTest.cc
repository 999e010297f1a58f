/*
 * Checks that platform::LoopbackPeerOwner, given the local and peer addresses of an accepted
 * loopback TCP connection, names the user id of the process holding the other end, or nothing.
 * Each test makes a Listener, connects to it with ConnectTo and passes in the accepted
 * connection's two addresses. The tests differ in who holds the client end: this process, a forked
 * child running as another uid, or no one once the client has closed.
 */
#include "platform/processes/SocketOwner.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/platform/ForkedChild.h"
#include "platform/ports/OverlappedSocket.h"

namespace {

constexpr uid_t kNobody = 65534;

// A loopback listener and the two addresses of each connection it accepts.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose a free port; getsockname below reads back the one it chose, so
    // Address is connectable.
    const sockaddr_in address = platform::LoopbackAddress(0);
    bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    listen(fd_, 4);
    socklen_t length = sizeof address_;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address_), &length);
  }
  ~Listener() { close(fd_); }

  const sockaddr_in& Address() const { return address_; }

  struct Accepted {
    int fd = -1;
    sockaddr_in local{};
    sockaddr_in peer{};
  };
  Accepted Accept() {
    Accepted accepted;
    accepted.fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    socklen_t length = sizeof accepted.local;
    getsockname(accepted.fd, reinterpret_cast<sockaddr*>(&accepted.local), &length);
    length = sizeof accepted.peer;
    getpeername(accepted.fd, reinterpret_cast<sockaddr*>(&accepted.peer), &length);
    return accepted;
  }

 private:
  int fd_ = -1;
  sockaddr_in address_{};
};

int ConnectTo(const sockaddr_in& address) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(SocketOwnerTest, TheOwnerOfAConnectionFromThisProcessIsOurUser) {
  Listener listener;
  const int client = ConnectTo(listener.Address());
  ASSERT_GE(client, 0);
  const Listener::Accepted accepted = listener.Accept();
  EXPECT_EQ(platform::LoopbackPeerOwner(accepted.local, accepted.peer), geteuid());

  // A port nobody uses has no owner.
  sockaddr_in unused = accepted.peer;
  // Flipping the lowest bit of the peer port gives a neighbouring port, e.g. 40001 becomes 40000;
  // the arithmetic is done on the host-order value.
  unused.sin_port = htons(ntohs(accepted.peer.sin_port) ^ 1);
  EXPECT_EQ(platform::LoopbackPeerOwner(accepted.local, unused), std::nullopt);
  close(client);
  close(accepted.fd);
}

TEST(SocketOwnerTest, AConnectionFromAnotherUsersProcessNamesThatUser) {
  if (geteuid() != 0) GTEST_SKIP() << "a process of another user needs root to make";
  Listener listener;
  testing_support::SignalPipe done;
  const sockaddr_in address = listener.Address();
  testing_support::ForkedChild child([&] {
    // Groups are dropped and changed before the user id, because once setresuid leaves root the
    // process can no longer change them; exit codes 10, 11 and 12 tell which step failed.
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0) {
      return 10;
    }
    const int fd = ConnectTo(address);
    if (fd < 0) return 11;
    return done.Receive(10000) ? 0 : 12;
  });
  const Listener::Accepted accepted = listener.Accept();
  EXPECT_EQ(platform::LoopbackPeerOwner(accepted.local, accepted.peer), kNobody);
  done.Send();
  EXPECT_EQ(child.Wait(10000), 0);
  close(accepted.fd);
}

// The side that closes first keeps a TIME_WAIT remnant that the kernel reports as
// root's: it must read as no owner at all, never as root.
TEST(SocketOwnerTest, AClosedPeerHasNoOwner) {
  Listener listener;
  const int client = ConnectTo(listener.Address());
  ASSERT_GE(client, 0);
  const Listener::Accepted accepted = listener.Accept();
  close(client);
  char byte;
  // A read of 0 bytes is end of file, so the client's close has reached this side before this side
  // closes too.
  ASSERT_EQ(read(accepted.fd, &byte, 1), 0);
  close(accepted.fd);
  EXPECT_EQ(platform::LoopbackPeerOwner(accepted.local, accepted.peer), std::nullopt);
}

}  // namespace
