#include "platform/processes/SocketOwner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// The kernel's state of a connection request not yet accepted (not in <netinet/tcp.h>).
constexpr int kNewSynReceived = 12;
// Every TCP state that belongs to a full socket; TIME_WAIT remnants and request
// sockets report no owner (uid 0) and so must never match.
constexpr uint32_t kOwnedStates = ~((1u << TCP_TIME_WAIT) | (1u << kNewSynReceived));

class NetlinkSocket {
 public:
  NetlinkSocket() : fd_(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
  ~NetlinkSocket() {
    if (fd_ >= 0) close(fd_);
  }
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<uid_t> LoopbackPeerOwner(const sockaddr_in& local, const sockaddr_in& peer) {
  NetlinkSocket netlink;
  if (netlink.fd() < 0) return std::nullopt;
  timeval limit{1, 0};
  setsockopt(netlink.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } query{};
  query.header.nlmsg_len = sizeof query;
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST;
  query.header.nlmsg_seq = 1;
  query.request.sdiag_family = AF_INET;
  query.request.sdiag_protocol = IPPROTO_TCP;
  query.request.idiag_states = kOwnedStates;
  // The peer's socket, seen from its side: its address is the source.
  inet_diag_sockid& id = query.request.id;
  id.idiag_sport = peer.sin_port;
  id.idiag_dport = local.sin_port;
  std::memcpy(id.idiag_src, &peer.sin_addr, sizeof peer.sin_addr);
  std::memcpy(id.idiag_dst, &local.sin_addr, sizeof local.sin_addr);
  id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(netlink.fd(), &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    return std::nullopt;
  }
  alignas(nlmsghdr) char reply[8192];
  ssize_t length;
  do {
    length = recv(netlink.fd(), reply, sizeof reply, 0);
  } while (length < 0 && errno == EINTR);
  if (length <= 0) return std::nullopt;

  for (auto* message = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(message, static_cast<size_t>(length));
       message = NLMSG_NEXT(message, length)) {
    if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;  // an error or the end: no such socket
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
    const auto* socketInfo = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
    // The kernel matches the four-tuple exactly; check it anyway, since an owner is
    // only worth anything for the right socket.
    if (socketInfo->id.idiag_sport != peer.sin_port || socketInfo->id.idiag_dport != local.sin_port ||
        std::memcmp(socketInfo->id.idiag_src, &peer.sin_addr, sizeof peer.sin_addr) != 0 ||
        std::memcmp(socketInfo->id.idiag_dst, &local.sin_addr, sizeof local.sin_addr) != 0 ||
        socketInfo->idiag_state == TCP_TIME_WAIT || socketInfo->idiag_state == kNewSynReceived) {
      continue;
    }
    return static_cast<uid_t>(socketInfo->idiag_uid);
  }
  return std::nullopt;
}

}  // namespace platform
