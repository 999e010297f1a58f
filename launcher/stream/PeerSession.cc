/*
 * Drives one peer connection from connect to close. Prepare starts the tick before the connect;
 * OnConnect posts a connect job to the request workers and OnConnected asks the manager for
 * admission; RequestNextBlock sends a range request; OnReceive checks the reply head, then passes
 * body bytes to OnBodyLocked. OnTick watches the connect and stalls, and OnClose gives back any
 * unfinished rest and reports to the client whether the session failed.
 */
#include "launcher/stream/PeerSession.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "foundation/EventHandler.h"
#include "launcher/LauncherTrace.h"
#include "launcher/net/IocpSock.h"
#include "launcher/net/QueuedWorkerService.h"
#include "launcher/stream/HttpResponseHead.h"
#include "launcher/stream/SessionManager.h"
#include "launcher/stream/WebEngineClient.h"
#include "platform/TickCount.h"

namespace {

constexpr double kBytesToMiB = 1.0 / (1024.0 * 1024.0);

bool Elapsed(uint32_t now, uint32_t since, uint32_t ms) {
  return platform::TickDiff(now, since) >= static_cast<int32_t>(ms);
}

}  // namespace

bool UpdateBlockSpeed(_BLOCK& block, int n, uint32_t now) {
  block.received += n;
  // Over the time really passed: whole seconds would count 1.9 s as one and let a
  // peer at half the minimum pass for one above it.
  const int64_t ms = std::max<int64_t>(platform::TickDiff(now, block.startTick), 1000);
  // Example: 1 MiB received 1900 ms after the request gives about 0.53 MiB/s; the same MiB after
  // 400 ms is divided by the 1000 ms floor and gives 1.0 MiB/s.
  block.speed = static_cast<double>(block.received) * 1000.0 / static_cast<double>(ms) * kBytesToMiB;
  return block.received > 0 && block.received >= block.length;
}

CPeerSession::CPeerSession(CIocpService& service)
    : CTCPSessionPeer(service), client_(static_cast<CWebEngineClient&>(service)) {
  GetSock()->SetFramingKind(FRAMING_HTTP_RESPONSE);
}

CPeerSession::~CPeerSession() = default;

void CPeerSession::Prepare(const _PEER_INFO& peer) {
  {
    std::lock_guard<std::mutex> state(stateLock_);
    peer_ = peer;
    kind_ = peer.kind;
    connectTick_ = platform::TickCount();
  }
  // OnTick measures the connect from connectTick_, so the timer starts here, before the connect is
  // posted.
  StartTickTimer(kTickMs);
}

void CPeerSession::OnConnect(int ok, _OVERLAPPEDIO*) {
  if (!ok) {
    // No close follows a failed connect: the stream forgets the session now.
    client_.OnPeerClosed(Key(), true, nullptr);
    return;
  }
  {
    std::lock_guard<std::mutex> state(stateLock_);
    connected_ = true;
  }
  CQMTService* workers = client_.Workers();
  // The job carries the pointer with its serial, the same pair as Key(); without workers, or when
  // the post fails, the session closes instead of waiting unadmitted.
  if (!workers || !workers->PostJob(NET_EVENT_CONNECT, reinterpret_cast<intptr_t>(this), Serial())) Disconnect();
}

void CPeerSession::OnOpen(intptr_t) {
  if (!Owner()) return;
  SetSocketsClosed(0);
  opened_ = true;
}

void CPeerSession::OnConnected() {
  const std::shared_ptr<CSessionManager> manager = client_.FindSessionManager(Key());
  // Refused when the manager is gone or closed, does not know the key, or already holds its
  // maximum of listed sessions.
  if (!manager || !manager->SetSessionState(Key(), 1)) {
    Disconnect();
    return;
  }
  manager->OnSessionAdmitted();
}

void CPeerSession::RequestNextBlock(CSessionManager& manager) {
  std::lock_guard<std::mutex> state(stateLock_);
  if (holdsBlock_) return;
  // The manager's lock is taken here inside stateLock_. With no block left the session closes
  // without being marked failed.
  if (!manager.NextBlock(block_)) {
    Disconnect();
    return;
  }
  holdsBlock_ = true;
  block_.headerSeen = 0;
  const uint32_t now = platform::TickCount();
  block_.requestTick = now;
  block_.startTick = now;
  lastByteTick_ = now;
  if (kind_ == PEER_KIND_FIRST && firstRequestTick_ == 0) firstRequestTick_ = now;
  // The range is inclusive: a block at offset 0 with end 1048576 asks for "bytes=0-1048575".
  const std::string text = manager.BuildBlockRequest(block_.offset, block_.end - 1);
  GetSock()->SetFramingKind(FRAMING_HTTP_RESPONSE);
  if (!GetSock()->Send(text.data(), static_cast<int>(text.size()), 1)) Disconnect();
}

bool CPeerSession::ParseResponseHeader(const char* data, int length, const _BLOCK& block) {
  if (length <= 0) return false;
  const ResponseHead head = ParseResponseHead(std::string_view(data, static_cast<size_t>(length)));
  if (head.status != FrameStatus::kGood || head.statusCode != 206) return false;
  // A reply without Content-Range is accepted; when present, only its first and last are compared,
  // never its total.
  if (!head.hasContentRange) return true;
  return head.contentRangeValid && head.contentRange.first == block.offset &&
         head.contentRange.last == block.end - 1;
}

void CPeerSession::FailLocked() {
  failed_ = true;
  Disconnect();
}

int CPeerSession::OnReceive(CIocpSock* sock, char* data, int length, int, int) {
  if (sock != GetSock()) return 0;
  const std::shared_ptr<CSessionManager> manager = client_.FindSessionManager(Key());
  std::lock_guard<std::mutex> state(stateLock_);
  // With no live manager the bytes are dropped; the session is closed only when it had already
  // received bytes before.
  if (!manager || manager->IsClosed()) {
    if (receivedAny_) Disconnect();
    return 0;
  }
  const uint32_t now = platform::TickCount();
  receivedAny_ = true;
  lastByteTick_ = now;
  if (!holdsBlock_) {
    // Bytes nobody asked for.
    FailLocked();
    return 0;
  }
  if (!block_.headerSeen) {
    if (!ParseResponseHeader(data, length, block_)) {
      FailLocked();
      return 0;
    }
    // Both speed marks start when the head arrives, so the slowness check counts body time only.
    oneSecondMark_ = now;
    twoSecondMark_ = now;
    block_.headerSeen = 1;
    block_.requestTick = 0;
    GetSock()->SetFramingKind(FRAMING_RAW);
    return 1;
  }
  return OnBodyLocked(*manager, data, length, now);
}

int CPeerSession::OnBodyLocked(CSessionManager& manager, const char* data, int length, uint32_t now) {
  // Bytes past the block's end, or bytes that could not all be stored, would put
  // wrong data before the player: the session fails and nothing of them counts.
  if (length > block_.length - block_.received) {
    FailLocked();
    return 0;
  }
  if (manager.WriteBlock(Key(), block_, data, length) != length) {
    FailLocked();
    return 0;
  }
  const bool complete = UpdateBlockSpeed(block_, length, now);
  if (Elapsed(now, oneSecondMark_, 1000) || complete) {
    oneSecondMark_ = now;
    currentSpeed_ = block_.speed;
    if (currentSpeed_ > bestSpeed_) bestSpeed_ = currentSpeed_;
  }
  if (complete) {
    holdsBlock_ = false;
    Trace("complete.session_type = %d, ip = %s, speed = %f, max_speed %f", kind_, peer_.ip.c_str(), currentSpeed_,
          bestSpeed_);
    // Completion releases the block, and the framing is reset so the next reply's head arrives
    // framed.
    GetSock()->SetFramingKind(FRAMING_HTTP_RESPONSE);
    return 1;
  }
  if (Elapsed(now, twoSecondMark_, kSpeedCheckMs)) {
    twoSecondMark_ = now;
    // The first peer is never dropped for slowness.
    if (kind_ == PEER_KIND_LISTED && bestSpeed_ < kMinListedSpeed) {
      FailLocked();
      return 0;
    }
  }
  return 1;
}

void CPeerSession::OnTimeout(uint32_t) { Disconnect(); }

int CPeerSession::OnTick() {
  std::lock_guard<std::mutex> state(stateLock_);
  const uint32_t now = platform::TickCount();
  const uint32_t stallMs = client_.Settings().stallSeconds * 1000;
  if (!connected_) {
    // Linux gives a connect about two minutes; a stream cannot wait that long. The
    // aborted connect then reports the failure.
    if (Elapsed(now, connectTick_, stallMs)) {
      Disconnect();
      return 0;
    }
    return 1;
  }
  // Only the first peer, and only until its first byte: nothing received 3 s after its first
  // request fails it.
  if (kind_ == PEER_KIND_FIRST && firstRequestTick_ != 0 && !receivedAny_ &&
      Elapsed(now, firstRequestTick_, kFirstPeerSilenceMs)) {
    FailLocked();
    return 0;
  }
  if (holdsBlock_ && Elapsed(now, lastByteTick_, stallMs)) {
    FailLocked();
    return 0;
  }
  return 1;
}

void CPeerSession::OnClose() {
  std::lock_guard<CXLock> guard(SessionLock());
  StopTimers();
  // opened_ makes the close work run once, and not at all for a session that never opened.
  if (!opened_) return;
  opened_ = false;
  const PeerSessionKey key = Key();
  std::optional<_BLOCK> rest;
  bool failed = false;
  {
    std::lock_guard<std::mutex> state(stateLock_);
    failed = failed_;
    if (holdsBlock_) {
      // Whatever ended it, the unfinished rest goes back to be fetched elsewhere.
      _BLOCK back = block_;
      // Example: a block at offset 1000 of length 500 with 200 received comes back as offset 1200,
      // length 300, marked as a continuation.
      back.offset += back.received;
      back.length -= back.received;
      back.received = 0;
      back.continuation = 1;
      back.headerSeen = 0;
      rest = back;
      holdsBlock_ = false;
    }
  }
  // A close the manager asked for is not reported back to it, but the session's map entry is
  // dropped either way.
  if (!closedByManager_.load()) client_.OnPeerClosed(key, failed, rest ? &*rest : nullptr);
  client_.EraseSessionManager(key);
}
