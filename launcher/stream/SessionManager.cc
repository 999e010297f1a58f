/*
 * Keeps one stream's peer sessions and hands the requested range out to them block by block, then
 * passes filled blocks to the player in order. Sessions are registered by OnSessionStarted,
 * admitted by SetSessionState, served by DispatchBlocks, and leave through OnPeerClosed or
 * CloseAllSessions; AfterSessionsChanged restarts connecting when none remain. lock_ guards the
 * session lists, queue and counters, with every call into the client made after it is released;
 * the delivery index and writer state are atomics shared with the player's writer.
 */
#include "launcher/stream/SessionManager.h"

#include <algorithm>

#include "launcher/LauncherSystemHelpers.h"

namespace {

// A dispatch whose chosen session turned out gone tries the next one; each try
// drops one session, so this bounds the loop by the sessions there can be.
constexpr size_t kDispatchTries = CSessionManager::kMaxSessions + 1;

}  // namespace

CSessionManager::CSessionManager(IPeerConnector& client) : client_(client) {}

CSessionManager::~CSessionManager() = default;

int CSessionManager::Start() { return 1; }

void CSessionManager::SetRequest(const _STREAM_REQUEST& request) {
  request_ = request;
  // A new request replaces the queue; Start and NextBlock do nothing without one, so this must
  // come first.
  queue_ = std::make_unique<CBlockQueue>(request.rangeEnd + 1, request.rangeStart);
}

void CSessionManager::SetPlayer(std::unique_ptr<IStreamPlayer> player) { player_ = std::move(player); }

bool CSessionManager::OnSessionStarted(PeerSessionKey session, const _PEER_INFO& peer) {
  std::lock_guard<std::mutex> guard(lock_);
  if (closed_) return false;
  allSessions_[session] = peer;
  return true;
}

int CSessionManager::SetSessionState(PeerSessionKey session, int connected) {
  if (connected) {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return 0;
    const auto found = allSessions_.find(session);
    if (found == allSessions_.end()) return 0;
    if (IsActiveLocked(session)) return 1;
    // Only listed peers are held to kMaxSessions; the first peer is admitted even at the limit.
    if (found->second.kind == PEER_KIND_LISTED && activeSessions_.size() >= kMaxSessions) return 0;
    activeSessions_.push_back(ActiveSession{session, found->second, false});
    return 1;
  }
  _PEER_INFO peer;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = allSessions_.find(session);
    if (found == allSessions_.end()) return 1;
    peer = found->second;
  }
  ForgetPeer(session, peer);
  return 1;
}

void CSessionManager::OnPeerClosed(PeerSessionKey session, bool failed, const _BLOCK* unfinishedRest) {
  // The rest goes back to the queue before the session leaves, so the dispatch below can hand it
  // to another session.
  if (unfinishedRest) GiveBack(*unfinishedRest);
  // A failed session also drops its listed peer from the file's record; one that ended without
  // failure is only removed.
  if (failed) {
    SetSessionState(session, 0);
  } else {
    RemoveSession(session);
  }
  AfterSessionsChanged();
}

void CSessionManager::OnSessionAdmitted() { DispatchBlocks(); }

void CSessionManager::ForgetPeer(PeerSessionKey session, const _PEER_INFO& peer) {
  if (peer.kind == PEER_KIND_LISTED) client_.RemoveStreamPeer(request_.file, peer.ip, peer.port);
  RemoveSession(session);
}

void CSessionManager::RemoveSession(PeerSessionKey session) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    allSessions_.erase(session);
    std::erase_if(activeSessions_, [&session](const ActiveSession& a) { return a.key == session; });
    std::erase(rotation_, session);
  }
}

bool CSessionManager::IsActiveLocked(PeerSessionKey session) const {
  return std::any_of(activeSessions_.begin(), activeSessions_.end(),
                     [&session](const ActiveSession& a) { return a.key == session; });
}

bool CSessionManager::HasPeerLocked(const _PEER_INFO& peer) const {
  return std::any_of(allSessions_.begin(), allSessions_.end(),
                     [&peer](const auto& entry) { return entry.second.SameAddress(peer); });
}

// Every listed session once in admission order, then the listed sessions in turn;
// the first peer's session only when no listed session is there.
bool CSessionManager::ChooseSessionLocked(PeerSessionKey& chosen) {
  PeerSessionKey firstPeer;
  for (ActiveSession& active : activeSessions_) {
    if (active.peer.kind != PEER_KIND_LISTED) {
      firstPeer = active.key;
      continue;
    }
    if (!active.requested) {
      active.requested = true;
      rotation_.push_back(active.key);
      chosen = active.key;
      return true;
    }
  }
  // Entries whose session is no longer active are dropped as they come up. Example: listed A and B
  // give A, then B, then A again, the rotation turning from [A, B] to [B, A].
  while (!rotation_.empty()) {
    const PeerSessionKey next = rotation_.front();
    rotation_.pop_front();
    if (IsActiveLocked(next)) {
      rotation_.push_back(next);
      chosen = next;
      return true;
    }
  }
  if (!firstPeer.IsSet()) return false;
  chosen = firstPeer;
  return true;
}

void CSessionManager::DispatchBlocks() {
  for (size_t attempt = 0; attempt < kDispatchTries; ++attempt) {
    PeerSessionKey chosen;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Blocks go out one at a time for the whole stream: while handedOut_ is above zero nothing
      // more is dispatched. dispatching_ turns a second thread away while the lock is released for
      // the request.
      if (closed_ || dispatching_ || handedOut_ > 0 || !queue_ || !queue_->HasBlocksLeft()) return;
      if (!ChooseSessionLocked(chosen)) return;
      dispatching_ = true;
    }
    const bool requested = client_.RequestNextBlock(chosen, *this);
    {
      std::lock_guard<std::mutex> guard(lock_);
      dispatching_ = false;
    }
    if (requested) return;
    RemoveSession(chosen);
  }
}

void CSessionManager::AfterSessionsChanged() {
  DispatchBlocks();
  bool restart = false;
  bool giveUp = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A restart happens only when no session remains at all while blocks are left, and not during
    // Start's own connect loop.
    if (closed_ || starting_ || !allSessions_.empty() || !queue_ || !queue_->HasBlocksLeft()) return;
    if (restarts_ < kMaxRestarts) {
      ++restarts_;
      restart = true;
    } else {
      // Past kMaxRestarts the manager closes itself, and the player is closed after the lock is
      // released.
      closed_ = true;
      giveUp = true;
    }
  }
  if (restart) {
    // The posted work holds only a weak reference, so it does nothing once the manager is gone.
    const std::weak_ptr<CSessionManager> self = weak_from_this();
    client_.Post([self] {
      if (const auto manager = self.lock()) manager->Start();
    });
  }
  if (giveUp && player_) player_->ClosePlayer();
}

void CSessionManager::CloseAllSessions() {
  std::vector<PeerSessionKey> sessions;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // closed_ is set first, so OnSessionStarted and SetSessionState refuse any session from here
    // on.
    closed_ = true;
    for (const auto& entry : allSessions_) sessions.push_back(entry.first);
    allSessions_.clear();
    activeSessions_.clear();
    rotation_.clear();
  }
  // Their entries first: a session's later events then no longer reach this manager.
  for (const PeerSessionKey& session : sessions) client_.EraseSessionManager(session);
  for (const PeerSessionKey& session : sessions) client_.DisconnectForManager(session);
}

bool CSessionManager::IsClosed() {
  std::lock_guard<std::mutex> guard(lock_);
  return closed_;
}

std::string CSessionManager::BuildBlockRequest(int64_t first, int64_t last) const {
  std::string text;
  for (const std::string& line : request_.headerLines) text += line;
  // The stored header lines are joined unchanged, and a negative last asks for an open range.
  // Example: first 0, last 1048575 gives "Range: bytes=0-1048575" and then the empty line that
  // ends the head.
  text += "Range: bytes=" + Int64ToString(first) + "-" + (last >= 0 ? Int64ToString(last) : std::string()) + "\r\n";
  text += "\r\n";
  return text;
}

int CSessionManager::NextBlock(_BLOCK& out) {
  std::lock_guard<std::mutex> guard(lock_);
  if (closed_ || !queue_ || !queue_->NextBlock(out)) return 0;
  // Each handed-out block counts until it is delivered or given back.
  ++handedOut_;
  return 1;
}

int CSessionManager::WriteBlock(PeerSessionKey session, const _BLOCK& block, const char* data, int count) {
  const int stored = buffers_.Write(session, block.index, block.length, data, count);
  // The writer is woken only for bytes of the block now being delivered, and only while it is
  // idle; a busy writer finds them through EndSend.
  if (stored > 0 && block.index == deliveryIndex_.load() && writerState_.load() == kWriterIdle && player_) {
    player_->WakeWriter();
  }
  return stored;
}

void CSessionManager::GiveBack(const _BLOCK& rest) {
  std::lock_guard<std::mutex> guard(lock_);
  if (queue_) queue_->Requeue(rest);
  if (handedOut_ > 0) --handedOut_;
}

bool CSessionManager::TryBeginSend() {
  int idle = kWriterIdle;
  // Only one writer sends at a time: the exchange from idle to sending succeeds for one caller.
  return writerState_.compare_exchange_strong(idle, kWriterSending);
}

bool CSessionManager::EndSend() {
  writerState_.store(kWriterIdle);
  // A fill that saw the writer busy sent no wake-up: look once more.
  return !NextSendSpan().IsEmpty();
}

StreamSpan CSessionManager::NextSendSpan() {
  const int32_t index = deliveryIndex_.load();
  if (index >= BlockCount()) return {};
  _ALLOCED_BUFFER* buffer = buffers_.FindByIndex(index);
  if (!buffer) return {};
  const size_t fill = buffer->fillPosition.load();
  if (fill <= buffer->sendPosition) return {};
  // Example: a fill position of 300 with 100 sent gives the 200 bytes starting at position 100.
  return StreamSpan{buffer->DataStart() + buffer->sendPosition, fill - buffer->sendPosition};
}

void CSessionManager::OnBlockPartSent(size_t bytes) {
  _ALLOCED_BUFFER* buffer = buffers_.FindByIndex(deliveryIndex_.load());
  if (!buffer || bytes == 0) return;
  buffer->sendPosition += bytes;
  buffer->sendCursor = buffer->sendPosition;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Sent bytes reset the restart count, so kMaxRestarts counts restarts in a row without
    // progress.
    restarts_ = 0;
  }
  if (buffer->sendPosition >= buffer->expectedLength) OnBlockDelivered();
}

void CSessionManager::OnBlockDelivered() {
  const int32_t index = deliveryIndex_.fetch_add(1);
  buffers_.OnDelivered(index);
  {
    std::lock_guard<std::mutex> guard(lock_);
    // This frees the one handed-out slot, so AfterSessionsChanged can dispatch the next block.
    if (handedOut_ > 0) --handedOut_;
  }
  AfterSessionsChanged();
}

bool CSessionManager::IsDelivered() { return deliveryIndex_.load() >= BlockCount(); }

size_t CSessionManager::SessionCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return allSessions_.size();
}

size_t CSessionManager::ActiveCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return activeSessions_.size();
}

int CStreamSessionManager::Start() {
  // startLock_ keeps two starts apart; starting_ keeps AfterSessionsChanged from restarting while
  // this loop is still connecting.
  std::lock_guard<std::mutex> start(startLock_);
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_ || !queue_) return 0;
    starting_ = true;
  }
  const std::shared_ptr<const _GRID_INFO> record = client_.FindStreamInfo(request_.file);
  const std::shared_ptr<CSessionManager> self = shared_from_this();
  if (record) {
    for (const _PEER_INFO& peer : record->peers) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        // Room stays for the first peer.
        if (closed_ || allSessions_.size() + 1 >= kMaxSessions) break;
        if (HasPeerLocked(peer)) continue;
      }
      client_.ConnectPeer(peer, self);
    }
  }
  // The first peer comes from the request itself and is skipped when a session to that address
  // already exists.
  const _PEER_INFO first{request_.peerAddress, request_.port, PEER_KIND_FIRST};
  bool connectFirst = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    connectFirst = !closed_ && !HasPeerLocked(first) && allSessions_.size() < kMaxSessions;
  }
  if (connectFirst) client_.ConnectPeer(first, self);
  {
    std::lock_guard<std::mutex> guard(lock_);
    starting_ = false;
  }
  // If no session could be started, this counts a restart or gives up.
  AfterSessionsChanged();
  return 1;
}
