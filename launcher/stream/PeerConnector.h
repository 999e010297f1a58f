// What a stream's session manager needs of the stream client: starting peer
// sessions, reaching a live one, and the file's stream information. The stream
// client is the one implementation; tests drive the manager through a scripted one.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "launcher/stream/PeerSessionKey.h"
#include "launcher/stream/StreamRequest.h"

class CSessionManager;

class IPeerConnector {
 public:
  virtual ~IPeerConnector() = default;

  // Starts a session to `peer` for `manager`. The session is mapped to the manager
  // and handed to CSessionManager::OnSessionStarted before its connect is posted, so
  // every later event finds it. Nothing when it could not be started at once.
  virtual std::optional<PeerSessionKey> ConnectPeer(const _PEER_INFO& peer,
                                                    const std::shared_ptr<CSessionManager>& manager) = 0;
  // Has the session, while live, request the manager's next block; false when gone.
  virtual bool RequestNextBlock(PeerSessionKey session, CSessionManager& manager) = 0;
  // Ends the session on behalf of its manager (its close then skips the manager).
  virtual void DisconnectForManager(PeerSessionKey session) = 0;
  // Drops the session's entry of the session-to-manager map.
  virtual void EraseSessionManager(PeerSessionKey session) = 0;
  // Runs `work` later on a thread of the stream client that holds no lock.
  virtual void Post(std::function<void()> work) = 0;

  // The file's stream information record (a copy that stays valid), or null.
  virtual std::shared_ptr<const _GRID_INFO> FindStreamInfo(const std::string& file) = 0;
  // Drops a failed peer from the file's record, so later streams skip it.
  virtual void RemoveStreamPeer(const std::string& file, const std::string& ip, int32_t port) = 0;
};
