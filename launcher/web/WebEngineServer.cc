/*
 * Finds and binds the local web server's port and keeps its connection registries. A port counts
 * as free only when a loopback connect to it is refused, so a probe that cannot be made counts as
 * taken. CreateOnFreePort probes and binds in turn, then fixes the port, identity and request
 * policy, and only after that starts accepting. The two registries, one map by serial and one by
 * tag, are each changed and read only under registryLock_.
 */
#include "launcher/web/WebEngineServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/ports/OverlappedSocket.h"

namespace {

// Whether something accepts connections at 127.0.0.1:port. A probe that neither
// connects nor is refused within the limit (a full backlog) counts as answering.
bool Answers(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // Without a probe socket the port cannot be judged and is treated as taken.
  if (fd < 0) return true;
  const sockaddr_in address = platform::LoopbackAddress(port);
  bool answers = true;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    answers = true;
  } else if (errno == ECONNREFUSED) {
    answers = false;
  } else if (errno == EINPROGRESS) {
    // The connect is non-blocking: wait up to 500 ms for its outcome; a timeout leaves answers
    // true.
    pollfd entry{fd, POLLOUT, 0};
    if (poll(&entry, 1, 500) == 1) {
      int error = 0;
      socklen_t size = sizeof error;
      // SO_ERROR holds the connect's result; only a refusal frees the port, and any other error
      // counts as answering.
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
      answers = error != ECONNREFUSED;
    }
  }
  close(fd);
  return answers;
}

}  // namespace

uint16_t FindFreeLocalPort(uint16_t from) {
  // A uint32_t counter lets the loop step past 65535 and end; port 0 is never probed.
  for (uint32_t port = from == 0 ? 1 : from; port <= 65535; ++port) {
    if (!Answers(static_cast<uint16_t>(port))) return static_cast<uint16_t>(port);
  }
  return 0;
}

CWebEngineServer::CWebEngineServer() = default;

CWebEngineServer::~CWebEngineServer() { Stop(); }

void CWebEngineServer::Log(const char*, ...) {}

int CWebEngineServer::CreateOnFreePort(uint16_t firstPort) {
  if (!Start("WebEnginServer", 1)) return 0;
  uint16_t port = 0;
  if (firstPort == 0) {
    if (!Listen(0)) return 0;
    port = ListenPort();
  } else {
    // The probe and the bind are not one step: a port taken in between is skipped.
    for (uint32_t from = firstPort; from <= 65535 && port == 0;) {
      const uint16_t candidate = FindFreeLocalPort(static_cast<uint16_t>(from));
      if (candidate == 0) break;
      if (Listen(candidate)) {
        port = candidate;
      } else {
        // The failed listen socket is closed and the search goes on from the port after the
        // candidate.
        CloseListenSocket();
        from = static_cast<uint32_t>(candidate) + 1;
      }
    }
    if (port == 0) return 0;
  }
  port_.store(port);
  identity_.listenPort = port;
  // The policy is built from the bound port, so it can exist only after the bind and is set before
  // any accept.
  policy_ = CLocalRequestPolicy(port, allowedOrigins_);
  if (!StartAccepting(kOutstandingAccepts)) return 0;
  OnStart();
  return 1;
}

void CWebEngineServer::RegisterUser(CWebEngineUser* user) {
  std::lock_guard<CXLock> guard(registryLock_);
  // A fresh entry with page false; an entry already under the same serial is replaced.
  bySerial_[user->Serial()] = Registered{user, false};
}

void CWebEngineServer::UnregisterUser(CWebEngineUser* user, const std::string& tag) {
  std::lock_guard<CXLock> guard(registryLock_);
  const auto serial = bySerial_.find(user->Serial());
  // Only the entry that still names this user is removed, so a newer connection under the same
  // serial stays registered.
  if (serial != bySerial_.end() && serial->second.user == user) bySerial_.erase(serial);
  if (tag.empty()) return;
  // A later connection may have taken the tag over: it keeps it.
  const auto tagged = byTag_.find(tag);
  if (tagged != byTag_.end() && tagged->second.user == user && tagged->second.serial == user->Serial()) {
    byTag_.erase(tagged);
  }
}

void CWebEngineServer::SetUserSerial(uint32_t serial, CWebEngineUser* user) {
  std::lock_guard<CXLock> guard(registryLock_);
  bySerial_[serial] = Registered{user, true};
}

void CWebEngineServer::SetUserTag(const std::string& tag, CWebEngineUser* user) {
  std::lock_guard<CXLock> guard(registryLock_);
  // The last connection to set a tag owns it.
  byTag_[tag] = WebUserEntry{user, user->Serial()};
}

bool CWebEngineServer::FindUserByTag(const std::string& tag, WebUserEntry& out) {
  std::lock_guard<CXLock> guard(registryLock_);
  const auto found = byTag_.find(tag);
  if (found == byTag_.end()) return false;
  out = found->second;
  return true;
}

bool CWebEngineServer::EraseUserTag(const std::string& tag) {
  std::lock_guard<CXLock> guard(registryLock_);
  return byTag_.erase(tag) > 0;
}

bool CWebEngineServer::FindPageBySerial(uint32_t serial, WebUserEntry& out) {
  std::lock_guard<CXLock> guard(registryLock_);
  const auto found = bySerial_.find(serial);
  if (found == bySerial_.end() || !found->second.page) return false;
  out = WebUserEntry{found->second.user, serial};
  return true;
}

bool CWebEngineServer::GetNewestUser(WebUserEntry& out) {
  std::lock_guard<CXLock> guard(registryLock_);
  // Reverse order over the serial map gives the highest serial first; entries that are not pages
  // are skipped.
  for (auto it = bySerial_.rbegin(); it != bySerial_.rend(); ++it) {
    if (!it->second.page) continue;
    out = WebUserEntry{it->second.user, it->first};
    return true;
  }
  return false;
}

size_t CWebEngineServer::RegisteredCount() {
  std::lock_guard<CXLock> guard(registryLock_);
  return bySerial_.size();
}
