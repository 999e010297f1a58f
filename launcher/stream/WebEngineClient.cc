/*
 * Connects peer sessions for stream session managers. ConnectPeer builds a pooled session through
 * ServerConnectEx and files the stream's manager under the session's pointer and serial before the
 * connect is posted. Later events use that key to find the session or its manager again. managers_
 * and cache_ each have their own mutex, and a cache record is replaced, never edited.
 */
#include "launcher/stream/WebEngineClient.h"

#include <arpa/inet.h>

#include <boost/asio/post.hpp>

#include "launcher/stream/SessionManager.h"

CWebEngineClient::CWebEngineClient(const StreamSettings& settings, CQMTService* workers)
    : settings_(settings), workers_(workers) {}

// Sessions call back into this object while they close: stop before the members go.
CWebEngineClient::~CWebEngineClient() { Stop(); }

void CWebEngineClient::Log(const char*, ...) {}

int CWebEngineClient::Start() { return CIocpService::Start("WebEngin Client", 1); }

CPeerSession* CWebEngineClient::ServerConnectEx(const std::string& ip, int32_t port, int32_t kind,
                                                const std::function<bool(CPeerSession&)>& prepare) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  // Only dotted IPv4 text parses; a name or IPv6 address returns null before a session is taken
  // from the pool.
  if (inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1) return nullptr;
  auto* session = static_cast<CPeerSession*>(CreateConnectSession());
  if (!session) return nullptr;
  // prepare runs before ConnectSession, so the session's manager is known before any completion
  // arrives; a refusal or a failed post closes the session that was taken.
  if (!prepare(*session) || !ConnectSession(session, address, static_cast<uint16_t>(kind))) {
    CloseSession(session);
    return nullptr;
  }
  return session;
}

std::optional<PeerSessionKey> CWebEngineClient::ConnectPeer(const _PEER_INFO& peer,
                                                            const std::shared_ptr<CSessionManager>& manager) {
  PeerSessionKey key;
  bool started = false;
  // Known to the stream before anything of it can complete.
  CPeerSession* session = ServerConnectEx(peer.ip, peer.port, peer.kind, [&](CPeerSession& prepared) {
    key = prepared.Key();
    SetSessionManager(key, manager);
    started = manager->OnSessionStarted(key, peer);
    if (started) prepared.Prepare(peer);
    return started;
  });
  // On failure the manager forgets the session only if OnSessionStarted accepted it, and the map
  // entry is erased only if the callback ran and set the key; the key stays unset when no session
  // could be created.
  if (session) return key;
  if (started) manager->RemoveSession(key);
  if (key.IsSet()) EraseSessionManager(key);
  return std::nullopt;
}

bool CWebEngineClient::RequestNextBlock(PeerSessionKey session, CSessionManager& manager) {
  return WithPeer(session, [&manager](CPeerSession& peer) { peer.RequestNextBlock(manager); });
}

void CWebEngineClient::DisconnectForManager(PeerSessionKey session) {
  WithPeer(session, [](CPeerSession& peer) {
    peer.MarkClosedByManager();
    peer.Disconnect();
  });
}

void CWebEngineClient::OnConnectEvent(intptr_t session, intptr_t serial) {
  // The worker event carries pointer and serial as two integers; they become a key again so
  // WithPeer can pass over a session that has since closed or been reused.
  const PeerSessionKey key{reinterpret_cast<const void*>(session), static_cast<uint32_t>(serial)};
  WithPeer(key, [](CPeerSession& peer) { peer.OnConnected(); });
}

void CWebEngineClient::OnPeerClosed(PeerSessionKey session, bool failed, const _BLOCK* unfinishedRest) {
  const std::shared_ptr<CSessionManager> manager = FindSessionManager(session);
  // The entry is gone before the manager hears of the close, so later lookups with this key find
  // no manager; managersLock_ is already released when the manager is called.
  EraseSessionManager(session);
  if (manager) manager->OnPeerClosed(session, failed, unfinishedRest);
}

void CWebEngineClient::SetSessionManager(PeerSessionKey session, const std::shared_ptr<CSessionManager>& manager) {
  std::lock_guard<std::mutex> guard(managersLock_);
  // The map is keyed by pointer because pooled sessions are reused; a newer serial on the same
  // pointer overwrites the older entry.
  managers_[session.session] = ManagerEntry{session.serial, manager};
}

std::shared_ptr<CSessionManager> CWebEngineClient::FindSessionManager(PeerSessionKey session) {
  std::lock_guard<std::mutex> guard(managersLock_);
  const auto found = managers_.find(session.session);
  // A serial mismatch means the pointer now belongs to a later session; lock() gives null once the
  // stream's manager is destroyed.
  if (found == managers_.end() || found->second.serial != session.serial) return nullptr;
  return found->second.manager.lock();
}

void CWebEngineClient::EraseSessionManager(PeerSessionKey session) {
  std::lock_guard<std::mutex> guard(managersLock_);
  const auto found = managers_.find(session.session);
  if (found != managers_.end() && found->second.serial == session.serial) managers_.erase(found);
}

void CWebEngineClient::Post(std::function<void()> work) { boost::asio::post(TimerEngine(), std::move(work)); }

void CWebEngineClient::CacheStreamInfo(std::shared_ptr<_GRID_INFO> record) {
  std::lock_guard<std::mutex> guard(cacheLock_);
  // Clearing first keeps at most one record; a null record just empties the cache.
  cache_.clear();
  if (record) cache_[record->file] = std::move(record);
}

void CWebEngineClient::ClearStreamInfoCache() {
  std::lock_guard<std::mutex> guard(cacheLock_);
  cache_.clear();
}

std::shared_ptr<const _GRID_INFO> CWebEngineClient::FindStreamInfo(const std::string& file) {
  std::lock_guard<std::mutex> guard(cacheLock_);
  const auto found = cache_.find(file);
  // The returned pointer keeps the record alive even if it is replaced meanwhile.
  return found != cache_.end() ? found->second : nullptr;
}

void CWebEngineClient::RemoveStreamPeer(const std::string& file, const std::string& ip, int32_t port) {
  std::lock_guard<std::mutex> guard(cacheLock_);
  const auto found = cache_.find(file);
  if (found == cache_.end()) return;
  // Records are shared with starts that are reading them: replace, never change.
  auto record = std::make_shared<_GRID_INFO>(*found->second);
  const _PEER_INFO gone{ip, port, PEER_KIND_LISTED};
  // Only the first matching peer is removed; when none matches, an identical copy still replaces
  // the record.
  for (auto it = record->peers.begin(); it != record->peers.end(); ++it) {
    if (it->SameAddress(gone)) {
      record->peers.erase(it);
      break;
    }
  }
  found->second = std::move(record);
}
