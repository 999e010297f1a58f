// The launcher's outgoing network engine for stream peers: a completion-port service
// with one completion worker and one timer thread that creates peer sessions from
// the shared session pool and connects them. It also keeps the relay's shared
// bookkeeping: the stream information cache (one record: the latest file whose
// information was fetched) and the map from each peer session to its stream's
// session manager.
//
// Other threads reach a peer session only through it (RequestNextBlock,
// DisconnectForManager, OnConnectEvent), which re-tests the session's pointer and
// serial under the service's close lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "launcher/net/IocpClient.h"
#include "launcher/stream/PeerConnector.h"
#include "launcher/stream/PeerSession.h"
#include "launcher/stream/StreamSettings.h"

class CQMTService;

class CWebEngineClient : public CIocpClientT<CPeerSession>, public IPeerConnector {
 public:
  // `workers` take the sessions' connect events (NET_EVENT_CONNECT).
  CWebEngineClient(const StreamSettings& settings, CQMTService* workers);
  ~CWebEngineClient() override;

  // The library's diagnostics are dropped.
  void Log(const char* format, ...) override __attribute__((format(printf, 2, 3)));

  // The service with one completion worker and its timer thread; 1 / 0.
  int Start();

  // A pooled peer session connecting to `ip`:`port` (dotted IPv4 only) with the
  // connect kind `kind`; `prepare` runs before the connect is posted and may refuse
  // it. Null when no session could be made or the connect could not be posted.
  // The session may be gone as soon as this returns: use only its key.
  CPeerSession* ServerConnectEx(const std::string& ip, int32_t port, int32_t kind,
                                const std::function<bool(CPeerSession&)>& prepare);

  // IPeerConnector
  std::optional<PeerSessionKey> ConnectPeer(const _PEER_INFO& peer,
                                            const std::shared_ptr<CSessionManager>& manager) override;
  bool RequestNextBlock(PeerSessionKey session, CSessionManager& manager) override;
  void DisconnectForManager(PeerSessionKey session) override;
  void EraseSessionManager(PeerSessionKey session) override;
  void Post(std::function<void()> work) override;
  std::shared_ptr<const _GRID_INFO> FindStreamInfo(const std::string& file) override;
  void RemoveStreamPeer(const std::string& file, const std::string& ip, int32_t port) override;

  // NET_EVENT_CONNECT on a request worker: p1 the session, p2 its serial.
  void OnConnectEvent(intptr_t session, intptr_t serial);
  // A session ended or its connect failed: its manager hears of it.
  void OnPeerClosed(PeerSessionKey session, bool failed, const _BLOCK* unfinishedRest);
  std::shared_ptr<CSessionManager> FindSessionManager(PeerSessionKey session);

  // Stores the record as the only one of the cache.
  void CacheStreamInfo(std::shared_ptr<_GRID_INFO> record);
  void ClearStreamInfoCache();

  const StreamSettings& Settings() const { return settings_; }
  CQMTService* Workers() const { return workers_; }

 private:
  struct ManagerEntry {
    uint32_t serial = 0;
    std::weak_ptr<CSessionManager> manager;
  };

  void SetSessionManager(PeerSessionKey session, const std::shared_ptr<CSessionManager>& manager);
  // Runs f(session) with the close lock held while the session is live and ours.
  template <typename F>
  bool WithPeer(PeerSessionKey key, F&& f) {
    auto* session = static_cast<CIocpSession*>(const_cast<void*>(key.session));
    return WithLiveSession(session, key.serial, [&] {
      if (session->Owner() == this) f(*static_cast<CPeerSession*>(session));
    });
  }

  const StreamSettings settings_;
  CQMTService* const workers_;

  std::mutex managersLock_;
  std::map<const void*, ManagerEntry> managers_;

  std::mutex cacheLock_;
  std::map<std::string, std::shared_ptr<const _GRID_INFO>> cache_;
};
