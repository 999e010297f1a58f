// One stream: the player's connection and the peer sessions that fetch its blocks.
// The manager chooses the peers, admits the sessions that connect, decides which
// session fetches the next block, builds the block requests, and keeps the delivery
// index: the block the player's connection sends next, each as it fills.
//
// One block is outstanding at a time (handed out and neither delivered nor given
// back): a block is requested when none is outstanding and blocks remain, on a
// session's admission, on every close or failed connect, and after every delivery.
// When blocks remain and no session is live or connecting, the peers are started
// again, at most three times without a byte delivered in between; then the player's
// connection is closed rather than left with a header and silence.
//
// Locking: the manager's lock is a leaf. Sessions are reached only through the
// stream client (which re-tests them), and the player only through IStreamPlayer,
// both outside the lock. Owned by shared pointers (the hub's map and the player's
// connection); the stream client's map holds weak ones.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/stream/BlockBufferManager.h"
#include "launcher/stream/BlockQueue.h"
#include "launcher/stream/PeerConnector.h"
#include "launcher/stream/PeerSessionKey.h"
#include "launcher/stream/StreamPlayer.h"
#include "launcher/stream/StreamRequest.h"

// Bytes of the block due next that are filled and not yet sent.
struct StreamSpan {
  const char* data = nullptr;
  size_t length = 0;
  bool IsEmpty() const { return length == 0; }
};

class CSessionManager : public std::enable_shared_from_this<CSessionManager> {
 public:
  static constexpr size_t kMaxSessions = 10;
  static constexpr int kMaxRestarts = 3;
  static constexpr int kWriterIdle = 100;
  static constexpr int kWriterSending = 101;

  explicit CSessionManager(IPeerConnector& client);
  virtual ~CSessionManager();
  CSessionManager(const CSessionManager&) = delete;
  CSessionManager& operator=(const CSessionManager&) = delete;

  // Opens the stream's peer sessions; the base does nothing.
  virtual int Start();

  // Copies the request and plans its blocks (from the range start to its last byte).
  void SetRequest(const _STREAM_REQUEST& request);
  // Before Start: the player's connection.
  void SetPlayer(std::unique_ptr<IStreamPlayer> player);
  const _STREAM_REQUEST& Request() const { return request_; }

  // --- sessions (stream client and its sessions)
  // A session was created for `peer` and is about to connect; false (the client
  // then closes it) once the manager is closed.
  bool OnSessionStarted(PeerSessionKey session, const _PEER_INFO& peer);
  // connected 1: admits a connected session (a listed peer only while fewer than
  // kMaxSessions are active); 1 admitted, 0 refused or unknown. connected 0: the
  // session failed: its peer is forgotten and the session removed; 1.
  int SetSessionState(PeerSessionKey session, int connected);
  // A session ended: its unfinished rest (if any) goes back to the queue; a failed
  // one's peer is forgotten. Then blocks are dispatched or the peers started again.
  void OnPeerClosed(PeerSessionKey session, bool failed, const _BLOCK* unfinishedRest);
  // A session was admitted: dispatch when nothing is outstanding.
  void OnSessionAdmitted();
  // Lets one session request the next block when none is outstanding.
  void DispatchBlocks();
  void RemoveSession(PeerSessionKey session);
  void ForgetPeer(PeerSessionKey session, const _PEER_INFO& peer);
  // The player's connection closed: every session is ended, nothing more starts.
  void CloseAllSessions();
  // The request for bytes first..last (last < 0: to the end), ending with its empty line.
  std::string BuildBlockRequest(int64_t first, int64_t last) const;
  bool IsClosed();

  // --- blocks (a session's own callbacks)
  int NextBlock(_BLOCK& out);
  // Stores body bytes of `block` (the session's current one); the bytes stored.
  int WriteBlock(PeerSessionKey session, const _BLOCK& block, const char* data, int count);
  // Gives the rest of an unfinished block back to the queue.
  void GiveBack(const _BLOCK& rest);

  // --- the writer (player's connection)
  // Writer state 100 -> 101: true when this caller may send now.
  bool TryBeginSend();
  // Back to 100; true when bytes arrived meanwhile and the caller should try again.
  bool EndSend();
  StreamSpan NextSendSpan();
  // `bytes` of the last span were sent; a block sent whole is delivered.
  void OnBlockPartSent(size_t bytes);
  // Every block of the range was sent.
  bool IsDelivered();

  // --- observation
  size_t SessionCount();
  size_t ActiveCount();
  int32_t DeliveryIndex() const { return deliveryIndex_.load(); }
  int32_t BlockCount() const { return queue_ ? queue_->BlockCount() : 0; }

 protected:
  struct ActiveSession {
    PeerSessionKey key;
    _PEER_INFO peer;
    bool requested = false;  // a listed peer that has fetched a block
  };

  void OnBlockDelivered();
  // Dispatch, then start the peers again when none is left and blocks remain.
  void AfterSessionsChanged();
  bool HasPeerLocked(const _PEER_INFO& peer) const;
  bool ChooseSessionLocked(PeerSessionKey& chosen);
  bool IsActiveLocked(PeerSessionKey session) const;

  IPeerConnector& client_;
  std::unique_ptr<IStreamPlayer> player_;
  _STREAM_REQUEST request_;
  std::unique_ptr<CBlockQueue> queue_;
  CBlockBufferManager buffers_;
  std::atomic<int32_t> deliveryIndex_{0};
  std::atomic<int> writerState_{kWriterIdle};

  std::mutex lock_;
  std::map<PeerSessionKey, _PEER_INFO> allSessions_;  // started: connecting or connected
  std::vector<ActiveSession> activeSessions_;          // admitted, in admission order
  std::deque<PeerSessionKey> rotation_;                // listed sessions that fetched, oldest first
  int handedOut_ = 0;
  bool dispatching_ = false;
  bool starting_ = false;
  bool closed_ = false;
  int restarts_ = 0;
};

class CStreamSessionManager : public CSessionManager {
 public:
  using CSessionManager::CSessionManager;
  // Starts sessions to the listed peers of the file's record, in order, then to the
  // first peer: at most kMaxSessions in all, with room kept for the first peer.
  int Start() override;

 private:
  std::mutex startLock_;  // one start at a time
};
