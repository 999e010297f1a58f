// One connection from the launcher to a stream peer. Once admitted by its stream's
// session manager it fetches one block at a time: an HTTP range request, a "206"
// header that must name exactly the block's bytes, then the body written into the
// block's buffer. It measures its speed, and it is failed (its block's rest given
// back, its peer forgotten) for a refused header, bytes past its block, a listed peer
// slower than 0.5 MiB/s, a first peer silent 3 s after its request, no byte for the
// stall limit while it holds an unfinished block, or a connect not done within it.
//
// Threads: the socket callbacks on the stream client's completion worker (a receive
// under the socket's receive lock, the rest under the client's close lock), the tick
// on its timer thread, OnConnected and RequestNextBlock on whatever thread reached
// the session through the client. The block state has a lock of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "launcher/net/TcpSessionPeer.h"
#include "launcher/stream/BlockQueue.h"
#include "launcher/stream/PeerSessionKey.h"
#include "launcher/stream/StreamRequest.h"

class CSessionManager;
class CWebEngineClient;

class CPeerSession : public CTCPSessionPeer {
 public:
  static constexpr uint32_t kTickMs = 1000;
  static constexpr uint32_t kFirstPeerSilenceMs = 3000;
  static constexpr uint32_t kSpeedCheckMs = 2000;
  static constexpr double kMinListedSpeed = 0.5;  // MiB/s

  // Made only by CWebEngineClient (through its CreateSession), which `service` is.
  explicit CPeerSession(CIocpService& service);
  ~CPeerSession() override;

  void OnConnect(int ok, _OVERLAPPEDIO* io) override;
  void OnOpen(intptr_t argument) override;
  void OnClose() override;
  int OnReceive(CIocpSock* sock, char* data, int length, int, int) override;
  void OnTimeout(uint32_t idleSeconds) override;
  int OnTick() override;

  // Before the connect is posted: the peer it is for (and so its connect kind), and
  // the tick that watches the connect.
  void Prepare(const _PEER_INFO& peer);
  // The connect succeeded (a request worker, the session live): admission.
  void OnConnected();
  // Takes the manager's next block and requests it; closes itself when none is left.
  void RequestNextBlock(CSessionManager& manager);
  // Its manager ends it: the close then leaves the manager alone.
  void MarkClosedByManager() { closedByManager_.store(true); }

  PeerSessionKey Key() const { return PeerSessionKey{this, Serial()}; }

  // The response header of a block request (the head alone, as framed): a 206 whose
  // Content-Range, when present, names exactly the block's bytes.
  static bool ParseResponseHeader(const char* data, int length, const _BLOCK& block);

 private:
  // With stateLock_ held. Fails the session: its close gives the block's rest back
  // and its peer is forgotten.
  void FailLocked();
  int OnBodyLocked(CSessionManager& manager, const char* data, int length, uint32_t now);

  CWebEngineClient& client_;
  std::mutex stateLock_;
  _PEER_INFO peer_;
  int32_t kind_ = PEER_KIND_NONE;
  bool connected_ = false;
  bool opened_ = false;
  uint32_t connectTick_ = 0;
  _BLOCK block_;
  bool holdsBlock_ = false;  // handed out, neither complete nor given back
  bool receivedAny_ = false;
  bool failed_ = false;
  uint32_t firstRequestTick_ = 0;
  uint32_t lastByteTick_ = 0;
  uint32_t oneSecondMark_ = 0;
  uint32_t twoSecondMark_ = 0;
  double currentSpeed_ = 0;
  double bestSpeed_ = 0;
  std::atomic<bool> closedByManager_{false};
};

static_assert(sizeof(CPeerSession) <= kSessionSlotSize, "a peer session must fit a slot of the session pool");

// Counts `n` more bytes of `block` at tick `now`; its speed becomes the bytes so far
// per second since its request (one second at the least) in MiB/s. True once the
// block is complete.
bool UpdateBlockSpeed(_BLOCK& block, int n, uint32_t now);
