// Which local user opened the other end of a loopback TCP connection. The launcher
// serves the pages of every user's browser on one port; what it hands a request to
// (a client, a request file, the Updater) must be that user's, so it asks the
// kernel who owns the connecting socket.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <optional>

namespace platform {

// The user who created the socket at `peer` that is connected to our socket at
// `local`, as the kernel's socket table (sock_diag) reports it. Nothing when no such
// socket exists any more (closed, or only its TIME_WAIT remnant is left, which has no
// owner) or the table cannot be asked.
std::optional<uid_t> LoopbackPeerOwner(const sockaddr_in& local, const sockaddr_in& peer);

}  // namespace platform
