/*
 * Runs one connection of the local web server, from open to close. A received message is answered
 * in place where HandleWebRequest can take it as framed, or else posted as a job to the request
 * workers. Three counters, for all jobs, HTTP jobs and hand-off jobs, limit how much is in work
 * and are lowered again by OnJobDone. A connection may carry one stream: BeginStream sends the 206
 * header, and PumpStream writes block parts directly, continued by OnSendComplete, wake-ups and a
 * 100 ms tick. OnClose unregisters the connection and ends the stream once, under the session
 * lock.
 */
#include "launcher/web/WebEngineUser.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string_view>

#include "foundation/EventHandler.h"
#include "launcher/Communication.h"
#include "launcher/LauncherSystemHelpers.h"
#include "launcher/web/ImmediateRequests.h"
#include "launcher/net/IocpSock.h"
#include "launcher/LauncherToken.h"
#include "launcher/stream/SessionManager.h"
#include "launcher/net/QueuedWorkerService.h"
#include "launcher/web/WebEngineServer.h"
#include "launcher/web/WebEngineWorker.h"
#include "launcher/web/WebJob.h"
#include "launcher/web/WebSocketEvents.h"
#include "launcher/web/WebUserRef.h"
#include "platform/processes/SocketOwner.h"

namespace {

// The tick that keeps a stream's writer going should every wake-up be missed.
constexpr uint32_t kStreamTickMs = 100;
// Marks the direct sends of stream data.
constexpr uint16_t kStreamSend = 1;

}  // namespace

CWebEngineUser::CWebEngineUser(CIocpService& service)
    : CTCPSessionPeer(service), server_(static_cast<CWebEngineServer&>(service)) {
  // Every connection begins framed as HTTP requests; the socket.io upgrade switches it to
  // WebSocket frames.
  GetSock()->SetFramingKind(FRAMING_HTTP_REQUEST);
}

CWebEngineUser::~CWebEngineUser() = default;

namespace {

int64_t SteadyMs() {
  // A steady clock, so idle times do not move with changes of the wall clock.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void CWebEngineUser::PrepareOpen() {
  // Asked now, while the page's socket surely exists: by the time a request needs
  // it the page may have closed, and a closed socket has no owner. The kernel may
  // take its time to answer, so this runs before the service's close lock.
  sockaddr_in local{};
  sockaddr_in peer{};
  platform::OverlappedSocket& socket = GetSock()->OsSocket();
  // Cleared first, so a connection whose addresses cannot be read carries no owner.
  peerUser_.reset();
  if (socket.LocalAddress(local) == 0 && socket.PeerAddress(peer) == 0) {
    peerUser_ = platform::LoopbackPeerOwner(local, peer);
  }
}

void CWebEngineUser::OnOpen(intptr_t) {
  // The server's identity is copied and then given this connection's peer address and port.
  identity_ = server_.Identity();
  std::string address;
  uint16_t port = 0;
  if (GetSock()->GetRemoteAddress(address, port)) {
    identity_.peerAddress = address;
    identity_.peerPort = port;
  }
  // registered_ lets OnClose unregister and end the stream at most once.
  registered_ = true;
  server_.RegisterUser(this);
  lastRequestMs_.store(SteadyMs());
  StartIdleTimer(server_.ConnectionLimits().httpIdleMs);
}

void CWebEngineUser::OnClose() {
  std::lock_guard<CXLock> guard(SessionLock());
  StopTimers();
  if (!registered_) return;
  registered_ = false;
  server_.UnregisterUser(this, tag_);
  // With false, stream_ stays set while its sessions are closed and the hub deletes the manager.
  EndStream(false);
}

void CWebEngineUser::OnTimeout(uint32_t) {
  // A paused player reads nothing for as long as it likes.
  if (IsStreaming()) {
    StartIdleTimer();
    return;
  }
  Disconnect();
}

int CWebEngineUser::OnReceive(CIocpSock* sock, char* data, int length, int, int) {
  // A callback for a socket other than this connection's own is refused with 0.
  if (sock != GetSock()) return 0;
  lastRequestMs_.store(SteadyMs());
  if (IsPage()) return OnPageMessage(data, length);
  if (const std::shared_ptr<CStreamSessionManager> stream = Stream()) {
    // Returning 0 ends the connection, so a request that arrives before the stream is delivered
    // drops it. After delivery the stream is released and the request is served like any other.
    if (!stream->IsDelivered()) return 0;
    EndStream(true);
  }
  if (sock->RequestKind() == WEB_REQUEST_KIND_GET) {
    // A GET is answered in place when it can be, otherwise posted with no path and nothing
    // refused.
    if (AnswerWhereFramed(data, length)) return 1;
    return PostRequest(data, length, WEB_REQUEST_KIND_GET, std::string(), 0, false);
  }
  // Requests that are neither GET nor POST are ignored but keep the connection.
  if (sock->RequestKind() != WEB_REQUEST_KIND_POST) return 1;
  switch (sock->HttpState()) {
    case CHttpRequestFramer::kHeaderSeen:
      // The POST header is checked as soon as it is framed; the body comes later as kBodyComplete
      // and is posted with the path and verdict kept here.
      return OnPostHeader(data, length);
    case CHttpRequestFramer::kBodyComplete:
      return PostRequest(data, length, WEB_REQUEST_KIND_POST, postPath_, postRefused_, false);
    default:
      return 1;
  }
}

int CWebEngineUser::OnPageMessage(const char* data, int length) {
  if (AnswerWhereFramed(data, length)) return 1;
  const bool handOff = length > 0 && IsHandOffEvent(std::string_view(data, static_cast<size_t>(length)));
  // A hand-off event waits with kReceiveLater while another hand-off of this connection is with
  // the workers, so one page's hand-offs run one at a time.
  if (handOff && handOffsInWork_.load() > 0) return kReceiveLater;
  return PostRequest(data, length, WEB_REQUEST_KIND_GET, std::string(), 0, handOff);
}

bool CWebEngineUser::ReadyForMessage() {
  // Any HTTP job in work holds back further messages; otherwise pages may have up to
  // kJobsPerConnection jobs in work, other connections none.
  if (httpJobsInWork_.load() > 0) return false;
  const int jobs = jobsInWork_.load();
  return IsPage() ? jobs < static_cast<int>(kJobsPerConnection) : jobs == 0;
}

CTCPSession::IdleVerdict CWebEngineUser::JudgeIdle() {
  if (IsPage()) return CTCPSessionPeer::JudgeIdle();
  const int64_t limit = server_.ConnectionLimits().httpIdleMs;
  IdleVerdict verdict;
  // A full limit is the recheck delay when a job is in work.
  verdict.recheckMs = static_cast<uint32_t>(limit);
  // A request with the workers is no idleness; its end restarts the clock. (A stream
  // being delivered keeps its connection through OnTimeout.)
  if (jobsInWork_.load() > 0) return verdict;
  const int64_t idleMs = SteadyMs() - lastRequestMs_.load();
  if (idleMs >= limit) {
    verdict.expired = true;
    verdict.idleSeconds = static_cast<uint32_t>(idleMs / 1000);
  } else {
    // Example with a 30000 ms limit: 12000 ms idle rechecks in 18000 ms, and 31500 ms idle expires
    // with idleSeconds 31. The floor of 1 keeps the recheck from being 0.
    verdict.recheckMs = static_cast<uint32_t>(std::max<int64_t>(1, limit - idleMs));
  }
  return verdict;
}

int CWebEngineUser::OnPostHeader(const char* data, int length) {
  const std::string_view header(data, static_cast<size_t>(length));
  CLauncherToken lines("\r\n");
  lines.SplitBytes(header);
  CLauncherToken words(" ");
  words.SplitBytes(lines.GetItem(0));
  // The request line must be exactly method, target and version; anything else ends the
  // connection.
  if (words.Count() != 3) return 0;
  // A target or body that cannot fit a job ends the connection here, before the
  // body is read.
  if (static_cast<size_t>(words.Length(1)) > _WEB_JOB::kMaxPathLength) return 0;
  if (GetSock()->ExpectedBodyLength() > static_cast<int64_t>(_WEB_JOB::kMaxDataLength)) return 0;
  postPath_ = words.GetItem(1);
  const CLocalRequestPolicy& policy = server_.Policy();
  // A refused request is still read and posted, with refused 1, so that the workers answer it.
  postRefused_ = policy.HostAllowed(header) && policy.PageOriginsAllowed(header) ? 0 : 1;
  return 1;
}

bool CWebEngineUser::AnswerWhereFramed(const char* data, int length) {
  CCommunication* hub = server_.Hub();
  CQMTService* workers = server_.RequestWorkers();
  // What the workers would refuse (too long for a job, workers stopping) still goes
  // their way, to be refused there.
  if (!hub || !workers || workers->IsStopping() || length < 0 ||
      static_cast<size_t>(length) > _WEB_JOB::kMaxDataLength) {
    return false;
  }
  // Only while no job is with the workers, so an answer given here cannot overtake one still
  // pending.
  if (jobsInWork_.load(std::memory_order_acquire) != 0) return false;
  const std::string_view message(data, static_cast<size_t>(length));
  const int kind = GetSock()->FramingKind();
  if (!IsAnsweredWhereFramed(kind, message)) return false;
  WebUserRef user = WebUserRef::Held(server_, this);
  // No path and no refusal: what is answered here is a GET or a page message.
  HandleWebRequest(*hub, WebRequestView{message, std::string_view(), kind, WEB_REQUEST_KIND_GET, 0}, user);
  return true;
}

void CWebEngineUser::OnJobDone(int sessionKind, bool handOff) {
  const auto decrement = [](std::atomic<int>& counter) {
    int count = counter.load();
    // The compare-and-swap loop stops at zero, so a surplus OnJobDone cannot make a counter
    // negative.
    while (count > 0 && !counter.compare_exchange_weak(count, count - 1)) {
    }
  };
  if (handOff) decrement(handOffsInWork_);
  if (sessionKind != FRAMING_WEBSOCKET) decrement(httpJobsInWork_);
  decrement(jobsInWork_);
  lastRequestMs_.store(SteadyMs());
  GetSock()->ResumeReceive();
}

int CWebEngineUser::PostRequest(const char* data, int length, int requestKind, const std::string& path,
                                int refused, bool handOff) {
  CQMTService* workers = server_.RequestWorkers();
  if (!workers || length < 0) return 0;
  _WEB_JOB* job = _WEB_JOB::Make(data, static_cast<size_t>(length), path.data(), path.size(),
                                 GetSock()->FramingKind(), requestKind, Serial());
  if (!job) return 0;
  job->refused = refused;
  job->handOff = handOff ? 1 : 0;
  const bool http = job->sessionKind != FRAMING_WEBSOCKET;
  // The counters rise before the post, so a worker that finishes at once cannot lower them first;
  // on a failed post they are lowered again and the job is deleted here.
  jobsInWork_.fetch_add(1);
  if (handOff) handOffsInWork_.fetch_add(1);
  if (http) httpJobsInWork_.fetch_add(1);
  if (!workers->PostJob(NET_EVENT_REQUEST, reinterpret_cast<intptr_t>(this), reinterpret_cast<intptr_t>(job))) {
    if (http) httpJobsInWork_.fetch_sub(1);
    if (handOff) handOffsInWork_.fetch_sub(1);
    jobsInWork_.fetch_sub(1);
    delete job;
    return 0;
  }
  return 1;
}

std::shared_ptr<CStreamSessionManager> CWebEngineUser::Stream() {
  std::lock_guard<std::mutex> guard(streamLock_);
  // A copy is returned, so the manager stays alive for the caller after the lock is released.
  return stream_;
}

bool CWebEngineUser::IsStreaming() {
  const std::shared_ptr<CStreamSessionManager> stream = Stream();
  return stream && !stream->IsDelivered();
}

bool CWebEngineUser::BeginStream(const std::shared_ptr<CStreamSessionManager>& manager) {
  {
    std::lock_guard<std::mutex> guard(streamLock_);
    // One stream per connection: a second one, or a null manager, is refused.
    if (stream_ || !manager) return false;
    stream_ = manager;
  }
  // The header leaves alone, long before the body: without this the first body
  // bytes would wait for the player's delayed ACK of it.
  GetSock()->OsSocket().SetNoDelay(true);
  const _STREAM_REQUEST& request = manager->Request();
  // The 206 header goes out before the tick can start any body write.
  SendPartialContentHeader(request.rangeStart, request.contentLength, request.size);
  StartTickTimer(kStreamTickMs);
  return true;
}

void CWebEngineUser::EndStream(bool release) {
  std::shared_ptr<CStreamSessionManager> stream;
  {
    std::lock_guard<std::mutex> guard(streamLock_);
    // With release the pointer is moved out and the connection has no stream afterwards; without
    // it a copy is taken and stream_ stays set.
    stream = release ? std::move(stream_) : stream_;
  }
  if (!stream) return;
  stream->CloseAllSessions();
  if (CCommunication* hub = server_.Hub()) hub->DeleteStreamSessionManager(this, Serial());
}

void CWebEngineUser::SendPartialContentHeader(int64_t start, int64_t length, int64_t total) {
  // Example: start 100 and length 50 give bytes 100-149/total; a zero length gives start-start.
  const int64_t end = length > 0 ? start + length - 1 : start;
  std::string header = "HTTP/1.1 206 Partial Content\r\n";
  header += "Accept-Ranges: bytes\r\n";
  header += "Content-Length: " + Int64ToString(length) + "\r\n";
  header += "Content-Range: bytes " + Int64ToString(start) + "-" + Int64ToString(end) + "/" + Int64ToString(total) +
            "\r\n";
  header += "Connection: Keep-Alive\r\n";
  header += "\r\n";
  GetSock()->Send(header.data(), static_cast<int>(header.size()), 1);
}

void CWebEngineUser::SendNextBlockPart() {
  const std::shared_ptr<CStreamSessionManager> stream = Stream();
  // TryBeginSend lets only one caller pump at a time; the others return at once.
  if (stream && stream->TryBeginSend()) PumpStream(*stream);
}

void CWebEngineUser::PumpStream(CStreamSessionManager& manager) {
  for (;;) {
    const StreamSpan span = manager.NextSendSpan();
    if (!span.IsEmpty()) {
      // One span is in flight at a time; its completion continues the pump from OnSendComplete.
      if (!GetSock()->SendDirect(span.data, static_cast<int>(span.length), kStreamSend)) {
        manager.EndSend();
        // A failed direct send ends the sender state before the connection is dropped.
        Disconnect();
      }
      return;
    }
    // Nothing to send: idle again, unless a fill came in meanwhile.
    if (!manager.EndSend() || !manager.TryBeginSend()) return;
  }
}

void CWebEngineUser::OnSendComplete(CIocpSock*, char*, uint32_t bytes, sockaddr_in*, uint32_t, uint16_t value,
                                    uint32_t) {
  // Only completions marked as stream sends advance the stream; the header and other sends are
  // ignored here.
  if (value != kStreamSend) return;
  const std::shared_ptr<CStreamSessionManager> stream = Stream();
  if (!stream) return;
  // Reporting the sent bytes first lets NextSendSpan hand out what follows them.
  stream->OnBlockPartSent(bytes);
  // Straight on with what is filled, the next block included.
  PumpStream(*stream);
}

int CWebEngineUser::OnTick() {
  const std::shared_ptr<CStreamSessionManager> stream = Stream();
  if (!stream) return 0;
  SendNextBlockPart();
  // 1 only while the stream is undelivered; 0 once it is delivered or when there is none.
  return stream->IsDelivered() ? 0 : 1;
}
