/*
 * Runs the completion-port engine. Start opens the port, its worker threads and one Boost.Asio
 * timer thread; Listen and StartAccepting then keep acceptTarget_ accepts posted on the loopback
 * listener. Each worker hands its completions to HandleCompletion, which checks the record's
 * session against the sessions_ map under the close lock before dispatching by kind to receive,
 * send, accept or connect handling. An accept completion posts its replacement, opens the session
 * and joins its socket to the port, while a shortage of descriptors or memory pauses accepting on
 * the retry timer instead. CloseSession is the one place sessions are deleted. Stop posts a stop
 * entry per worker, joins them, then closes and drains whatever is left.
 */
#include "launcher/net/IocpService.h"

#include <arpa/inet.h>

#include <boost/asio/error.hpp>

#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>

#include "launcher/net/IocpSock.h"
#include "launcher/net/OverlappedIo.h"
#include "platform/TickCount.h"

namespace {

constexpr uint32_t kKeepAliveIdleMs = 5000;
constexpr uint32_t kKeepAliveIntervalMs = 3000;

// The system is short of descriptors or memory: the same accept would fail again at once.
bool IsResourceShortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

CIocpService::CIocpService() = default;

CIocpService::~CIocpService() { Stop(); }

void CIocpService::OnStart() {}
void CIocpService::OnServiceError() {}
void CIocpService::OnIoFailure(CIocpSession*, _OVERLAPPEDIO*, int) {}
void CIocpService::Log(const char*, ...) {}

int CIocpService::Start(const char*, int threads) {
  // A second Start, or one after Stop, is refused, because port_ stays set and stopped_ never
  // returns to false.
  if (port_ || stopped_.load()) return 0;
  // Example: with 4 hardware threads this starts 9 workers; if hardware_concurrency reports 0 it
  // starts 1.
  if (threads <= 0) threads = static_cast<int>(2 * std::thread::hardware_concurrency() + 1);
  port_.emplace();
  if (!port_->IsOpen()) {
    Log("CreateIoCompletionPort failed to create I/O completion port: %d\n", errno);
    // Stop tears down whatever was created so far, and because it sets stopped_ this service
    // cannot be started again.
    Stop();
    return 0;
  }
  try {
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { WorkerThread(); });
  } catch (const std::system_error& error) {
    Log("CreateThread failed to create worker thread: %d\n", error.code().value());
    Stop();
    return 0;
  }
  StartTimerThread();
  return 1;
}

void CIocpService::Stop() {
  if (stopped_.exchange(true)) return;
  // From here on, a worker that takes any completion exits, and CreateSessionWithSocket,
  // TopUpAccepts, RetryAcceptsLater and WithLiveSession all refuse.
  stop_.store(true);
  // Each worker ends at its next completion; one stop entry for each that waits.
  if (port_) {
    for (size_t i = 0; i < workers_.size(); ++i) port_->Post(kStopKey, 0, nullptr);
  }
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
  StopTimerThread();
  // No worker or timer runs now: close what is left on this thread.
  CloseListenSocket();
  // The sessions are copied out first because CloseSession erases each one from sessions_ under
  // mapLock_, which is not held while closing.
  std::vector<CIocpSession*> open;
  {
    std::lock_guard<CXLock> guard(mapLock_);
    for (const auto& entry : sessions_) open.push_back(entry.first);
  }
  for (CIocpSession* session : open) CloseSession(session);
  DrainPort();
  if (port_) port_->Close();
}

void CIocpService::DrainPort() {
  if (!port_) return;
  // The aborted operations of the closed sockets: their records go back to the pool.
  platform::Completion completion;
  // A timeout of 0 takes only what is already queued. Records that are not pooled are left alone,
  // as in HandleCompletion.
  while (port_->Take(completion, 0) == platform::TakeResult::kCompletion) {
    _OVERLAPPEDIO* io = completion.overlapped ? _OVERLAPPEDIO::FromOverlapped(completion.overlapped) : nullptr;
    if (io && _OVERLAPPEDIO::IsPooled(io)) delete io;
  }
}

void CIocpService::StartTimerThread() {
  timerWork_.emplace(boost::asio::make_work_guard(timerEngine_));
  // run returns once the work guard is reset and the queue empties, or when stop is called. A
  // handler that throws is caught, and run is entered again unless the service is stopping.
  timerThread_ = std::thread([this] {
    for (;;) {
      try {
        timerEngine_.run();
        return;
      } catch (...) {
        if (stop_.load()) return;  // else a handler threw: carry on with the others
      }
    }
  });
}

void CIocpService::StopTimerThread() {
  timerWork_.reset();
  timerEngine_.stop();
  if (timerThread_.joinable()) timerThread_.join();
}

void CIocpService::WorkerThread() {
  for (;;) {
    platform::Completion completion;
    // -1 waits with no timeout. Any result other than a completion or a closed port is simply
    // taken again.
    const platform::TakeResult result = port_->Take(completion, -1);
    if (result == platform::TakeResult::kClosed) {
      // The port itself is gone; nothing more can arrive.
      ReportServiceError();
      return;
    }
    if (result != platform::TakeResult::kCompletion) continue;
    // Taking a completion clears the reported flag, so a later failure of the port is reported
    // again.
    serviceErrorReported_.store(0);
    // Once stop_ is set, a worker exits on whatever completion it takes and frees its record. A
    // worker can therefore end on a normal completion, leaving one stop entry for DrainPort.
    if (stop_.load() || completion.key == kStopKey) {
      _OVERLAPPEDIO* io = completion.overlapped ? _OVERLAPPEDIO::FromOverlapped(completion.overlapped) : nullptr;
      if (io && _OVERLAPPEDIO::IsPooled(io)) delete io;
      return;
    }
    HandleCompletion(completion);
  }
}

void CIocpService::ReportServiceError() {
  std::lock_guard<CXLock> guard(errorLock_);
  // errorLock_ together with the flag makes OnServiceError run once per run of failures, even when
  // several workers see the closed port at the same time.
  if (!serviceErrorReported_.load()) OnServiceError();
  serviceErrorReported_.store(1);
}

bool CIocpService::IsValidCompletion(uintptr_t key, _OVERLAPPEDIO* io) {
  CIocpSession* session = io->session;
  // No socket here lacks a session, and no datagram socket exists.
  if (!session || (io->operation & (IO_NO_SESSION | IO_UDP))) return false;
  // The serial comparison rejects a record posted by an earlier session whose slot now holds a
  // later one. Owner() must be this service.
  if (!IsLiveSession(session, io->serial) || session->Owner() != this) return false;
  const uint32_t kind = io->Kind();
  // An accept completes under the listener's key; everything else under its session's.
  if (kind != IO_ACCEPT && reinterpret_cast<CIocpSession*>(key) != session) return false;
  return io->socket && (io->socket == session->GetSock() || session->OwnsSocket(io->socket));
}

void CIocpService::HandleCompletion(const platform::Completion& completion) {
  if (!completion.overlapped) {
    // A close request of RaiseError; its byte count is the session's serial.
    if (completion.error == 0) {
      std::lock_guard<CXLock> guard(closeLock_);
      auto* session = reinterpret_cast<CIocpSession*>(completion.key);
      // The close lock stops another thread from deleting the session between this liveness check
      // and the close.
      if (IsLiveSession(session, completion.bytes)) CloseSession(session);
    }
    return;
  }
  _OVERLAPPEDIO* io = _OVERLAPPEDIO::FromOverlapped(completion.overlapped);
  if (!_OVERLAPPEDIO::IsPooled(io)) return;  // not a live record: not ours to touch
  // The record's length becomes the number of bytes actually transferred, so the handlers see the
  // real count.
  io->buffer.length = completion.bytes;
  const uint32_t kind = io->Kind();
  if (kind == IO_ACCEPT) {
    // The outstanding count drops for failed accepts too; OnFailedIo, RetryAcceptsLater or
    // TopUpAccepts then posts the replacement.
    pendingAccepts_.fetch_sub(1);
    if (completion.error == 0) PrepareAccepted(io);
  }

  std::unique_lock<CXLock> close(closeLock_);
  CIocpSession* session = io->session;
  // A stale record is freed. For an accept, TopUpAccepts refills the outstanding count, since no
  // OnAccepted will post a replacement.
  if (!IsValidCompletion(completion.key, io)) {
    delete io;
    if (kind == IO_ACCEPT) TopUpAccepts();
    return;
  }
  try {
    const bool receiveSide = kind == IO_RECV || kind == IO_RESUME;
    if (completion.error != 0) {
      OnFailedIo(session, io, completion.error);
    } else if (completion.bytes == 0 && kind != IO_ACCEPT && kind != IO_CONNECT && kind != IO_RESUME) {
      // Zero bytes on a receive or send completion is taken as the peer closing. Accept and
      // connect are exempt, and so is a resume, which is posted with a count of 0.
      session->Disconnect();  // the peer closed
    } else if (receiveSide || kind == IO_SEND || kind == IO_QUEUED_SEND) {
      // Take the socket's lock before letting go of the close lock: CloseSession
      // takes it too before it deletes, so the session outlives this call.
      std::lock_guard<CXLock> socketGuard(receiveSide ? io->socket->RecvLock() : io->socket->SendLock());
      close.unlock();
      int flag = 0;
      OnIoComplete(session, io, &flag);
    } else {
      int flag = 0;
      OnIoComplete(session, io, &flag);
    }
  } catch (...) {
    try {
      // A throwing handler is reported through OnIoFailure with flag 0. An exception from that
      // call is swallowed, so the record is still freed below.
      OnIoFailure(session, io, 0);
    } catch (...) {
    }
  }
  delete io;
}

void CIocpService::PrepareAccepted(_OVERLAPPEDIO* io) {
  // Until its open handling has run, an accepted session is on no port and has no
  // timers, and only Stop (which first waits for this worker) closes it: no other
  // thread can reach it, so the close lock is not needed yet.
  CIocpSession* session = io->session;
  if (!IsLiveSession(session, io->serial) || session->Owner() != this) return;
  try {
    session->PrepareOpen();
  } catch (...) {
    Log("Exception PrepareOpen ");
  }
}

void CIocpService::OnFailedIo(CIocpSession* session, _OVERLAPPEDIO* io, int error) {
  const uint32_t kind = io->Kind();
  // A failed connect reaches the session as OnConnect(0, io) before the disconnect below.
  if (kind == IO_CONNECT) session->OnConnect(0, io);
  if (kind == IO_ACCEPT) {
    io->socket->SetOwner(this);
    // On a descriptor or memory shortage the replacement accept waits for the retry timer.
    // Otherwise one is posted at once, and if that post fails it is passed to OnIoFailure with
    // flag 1.
    if (IsResourceShortage(error)) {
      RetryAcceptsLater();
    } else if (!stop_.load() && !PostAccept()) {
      Log("Accept소켓생성실패 \r\n");
      io->operation |= IO_ACCEPT_REPOST_FAILED;
      OnIoFailure(session, io, 1);
    }
  }
  // Every failed operation, accepts included, ends its session through Disconnect.
  session->Disconnect();
}

void CIocpService::OnIoComplete(CIocpSession* session, _OVERLAPPEDIO* io, int*) {
  switch (io->Kind()) {
    case IO_RECV: {
      std::lock_guard<CXLock> guard(io->socket->RecvLock());
      io->socket->ClearRecvPending();
      io->socket->OnRecvComplete(io);
      break;
    }
    case IO_RESUME: {
      std::lock_guard<CXLock> guard(io->socket->RecvLock());
      io->socket->OnResume();
      break;
    }
    case IO_ACCEPT:
      OnAccepted(session, io);
      break;
    case IO_SEND:
    case IO_QUEUED_SEND: {
      std::lock_guard<CXLock> guard(io->socket->SendLock());
      io->socket->OnSendComplete(io);
      break;
    }
    case IO_CONNECT:
      OnConnected(session, io);
      break;
    default:
      break;
  }
}

void CIocpService::OnAccepted(CIocpSession* session, _OVERLAPPEDIO* io) {
  // The replacement accept is posted first, so the outstanding count is restored even when opening
  // this connection fails below.
  if (!PostAccept()) {
    Log("Accept소켓생성실패, 재시동해야합니다.\r\n");
    io->operation |= IO_ACCEPT_REPOST_FAILED;
    OnIoFailure(session, io, 1);
  }
  CIocpSock* sock = io->socket;
  // This check runs before SESSION_NOTIFY_CLOSE is set below, so closing here does not call
  // OnClose.
  if (!sock->IsOpen() || !sock->LoadAddresses()) {
    Log("setsockopt(SO_UPDATE_ACCEPT_CONTEXT) failed to update accept socket\n");
    CloseSession(session);
    return;
  }
  // A keep-alive failure is only logged; the connection is still opened.
  if (const int error = sock->OsSocket().SetKeepAlive(kKeepAliveIdleMs, kKeepAliveIntervalMs)) {
    Log("Socket Option SIO_KEEPALIVE_VALS Failed = %d \r\n", error);
  }
  session->SetFlags(SESSION_NOTIFY_CLOSE);
  session->OnOpen(0);
  // The socket joins the port only after OnOpen, keyed by the session, and its first receive is
  // posted there.
  AddCompletionPort(session, sock);
}

void CIocpService::OnConnected(CIocpSession* session, _OVERLAPPEDIO* io) {
  session->SetFlags(SESSION_NOTIFY_CLOSE);
  session->OnConnect(1, io);
  io->socket->LoadAddresses();
  // A connected socket already joined the port in ConnectSession, so only the first receive is
  // posted here.
  io->socket->Recv(0);
  session->OnOpen(0);
}

int CIocpService::Listen(uint16_t port) {
  if (const int error = listener_.Open()) {
    Log("WSASocket(g_sdListen): %d\n", error);
    return 0;
  }
  listener_.SetReuseAddress(true);
  // Binding to the loopback address accepts connections from this machine only. SO_REUSEADDR is
  // set before the bind.
  if (const int error = listener_.Bind(platform::LoopbackAddress(port))) {
    Log("bind: %d\n", error);
    return 0;
  }
  // INT_MAX asks for the largest backlog the system will grant.
  if (const int error = listener_.Listen(INT_MAX)) {
    Log("listen: %d\n", error);
    return 0;
  }
  // The listener is joined with key 0, which is why IsValidCompletion does not compare an accept's
  // key with its session.
  const int error = port_ ? port_->Associate(listener_, 0) : EBADF;
  if (error) {
    Log("CreateIoCompletionPort: %d\n", error);
    return 0;
  }
  return 1;
}

uint16_t CIocpService::ListenPort() const {
  sockaddr_in address{};
  // After listening on port 0 this reports the port the system chose, and 0 when the local address
  // cannot be read.
  return listener_.LocalAddress(address) == 0 ? ntohs(address.sin_port) : 0;
}

void CIocpService::CloseListenSocket() { listener_.Close(); }

int CIocpService::PostAccept() {
  int error = 0;
  CIocpSession* session = CreateSessionWithSocket(error);
  if (!session) {
    if (error) {
      Log("Tcp Accept Socket Create Fail. WSASocket(sdSocket): %d", error);
      if (IsResourceShortage(error)) RetryAcceptsLater();
    } else {
      Log("CreateAcceptSession TCPSession New 메모리 할당 실패!\r\n");
    }
    return 0;
  }
  CIocpSock* sock = session->GetSock();
  auto* io = new _OVERLAPPEDIO;
  if (!io) {
    CloseSession(session);
    Log("CreateAcceptSession Accept IO 메모리 할당 실패!\r\n");
    return 0;
  }
  io->operation = IO_SEND_FROM_QUEUE | IO_TCP | IO_ACCEPT;
  io->socket = sock;
  io->session = session;
  io->serial = session->Serial();
  io->tick = platform::TickCount();
  // The count rises before the accept is issued, so a completion taken at once by another worker
  // cannot drive it below the real number.
  pendingAccepts_.fetch_add(1);
  if (const int acceptError = listener_.Accept(&io->overlapped, sock->OsSocket())) {
    pendingAccepts_.fetch_sub(1);
    delete io;
    Log("AcceptEx Failed: %d\n", acceptError);
    // The session would otherwise hold its pool slot until the service stops.
    CloseSession(session);
    if (IsResourceShortage(acceptError)) RetryAcceptsLater();
    return 0;
  }
  return 1;
}

CIocpSession* CIocpService::CreateSessionWithSocket(int& socketError) {
  socketError = 0;
  if (!port_ || stop_.load()) return nullptr;
  CIocpSession* session = CreateSession();
  if (!session) return nullptr;
  session->SetOwner(this);
  // Delete-on-close and the map entry are in place before the socket is made, so CloseSession on a
  // socket failure below returns the session to the pool.
  session->SetDeleteOnClose(1);
  {
    std::lock_guard<CXLock> guard(mapLock_);
    sessions_[session] = session->Serial();
  }
  CIocpSock* sock = session->GetSock();
  if (!sock || !sock->CreateSessionSocket()) {
    // A socket failure always yields a non-zero error (EBADF when errno is 0), which lets callers
    // tell it apart from a full pool.
    socketError = errno ? errno : EBADF;
    CloseSession(session);
    return nullptr;
  }
  return session;
}

int CIocpService::StartAccepting(int count) {
  // The target is stored before posting, so TopUpAccepts later refills up to `count` even when one
  // of these posts fails.
  acceptTarget_.store(count);
  for (int i = 0; i < count; ++i) {
    if (!PostAccept()) return 0;
  }
  return 1;
}

void CIocpService::TopUpAccepts() {
  std::lock_guard<CXLock> guard(closeLock_);
  // toppingUp_ stops re-entry: a failed PostAccept can call CloseSession, which calls TopUpAccepts
  // again. While a retry is armed, topping up waits for the timer.
  if (toppingUp_ || acceptRetryArmed_ || stop_.load() || !listener_.IsOpen()) return;
  toppingUp_ = true;
  // Example: with a target of 5 and 3 outstanding, two accepts are posted; the loop stops at the
  // first failed post.
  while (pendingAccepts_.load() < acceptTarget_.load()) {
    if (!PostAccept()) break;
  }
  toppingUp_ = false;
}

void CIocpService::RetryAcceptsLater() {
  std::lock_guard<CXLock> guard(closeLock_);
  if (acceptRetryArmed_ || stop_.load()) return;
  acceptRetryArmed_ = true;
  if (!acceptRetry_) acceptRetry_.emplace(timerEngine_);
  // Example: with the default 200 ms, accepting resumes no sooner than 200 ms after the shortage
  // was seen.
  acceptRetry_->expires_after(std::chrono::milliseconds(acceptRetryMs_.load()));
  acceptRetry_->async_wait([this](const boost::system::error_code& error) {
    // A cancelled wait returns without topping up and leaves acceptRetryArmed_ set.
    if (error == boost::asio::error::operation_aborted) return;
    {
      std::lock_guard<CXLock> retryGuard(closeLock_);
      // The flag is cleared first because TopUpAccepts returns at once while it is set.
      acceptRetryArmed_ = false;
    }
    TopUpAccepts();
  });
}

CIocpSession* CIocpService::CreateConnectSession() {
  int error = 0;
  CIocpSession* session = CreateSessionWithSocket(error);
  if (!session) {
    if (error) {
      Log("Tcp Accept Socket Create Fail \r\n");
    } else {
      Log("CreateConnectSession TCPSession New 메모리 할당 실패!\r\n");
    }
    return nullptr;
  }
  // Keep-alive is set before connecting; a failure is only logged and the session is still
  // returned.
  if (const int keepAliveError = session->GetSock()->OsSocket().SetKeepAlive(kKeepAliveIdleMs, kKeepAliveIntervalMs)) {
    Log("Socket Option SIO_KEEPALIVE_VALS Failed = %d \r\n", keepAliveError);
  }
  return session;
}

int CIocpService::ConnectSession(CIocpSession* session, const sockaddr_in& peer, uint16_t value) {
  if (!port_ || IsNotPooledObject(session) || !session->GetSock()) return 0;
  CIocpSock* sock = session->GetSock();
  auto* io = new _OVERLAPPEDIO;
  if (!io) return 0;
  io->operation = IO_SEND_OTHER | IO_TCP | IO_CONNECT;
  io->socket = sock;
  io->session = session;
  io->serial = session->Serial();
  io->value = value;
  io->peer = peer;
  io->tick = platform::TickCount();
  // The socket joins the port keyed by its session before the connect is issued, so the result
  // comes back through HandleCompletion. A failure at either step frees the record and leaves the
  // session with the caller.
  if (const int error = port_->Associate(sock->OsSocket(), reinterpret_cast<uintptr_t>(session))) {
    Log("[%s] CreateIoCompletionPort: %d\r\n", "CIocpService::ConnectSession", error);
    delete io;
    return 0;
  }
  sock->SetOwner(this);
  if (const int error = sock->OsSocket().Connect(&io->overlapped, peer)) {
    Log("[%s] Connect Error = %d ", "CIocpService::ConnectSession", error);
    delete io;
    return 0;
  }
  return 1;
}

void CIocpService::CloseSession(CIocpSession* session) {
  std::lock_guard<CXLock> guard(closeLock_);
  try {
    if (!session) {
      Log("Session IS Null - CloseSession \n");
      return;
    }
    // A pointer that is not a pooled object is only erased from the map; it is neither closed nor
    // deleted.
    if (IsNotPooledObject(session)) {
      Log("Session Point is bad - CloseSession ");
      RemoveSession(session);
      return;
    }
    // A session whose sockets are already closed, or that has no owner, is only removed from the
    // map, and OnClose does not run for it.
    if (session->SocketsClosed() || !session->Owner()) {
      RemoveSession(session);
      return;
    }
    if (session->Flags() & SESSION_NOTIFY_CLOSE) {
      try {
        session->OnClose();
      } catch (...) {
        Log("Exception SessionClose ");
      }
    }
    session->CloseSockets();
    RemoveSession(session);
    if (session->DeleteOnClose()) {
      session->SetDeleteOnClose(0);
      // A worker may still be inside the socket's completion handling (it took
      // the socket's lock before letting go of the close lock): wait it out.
      if (CIocpSock* sock = session->GetSock()) {
        std::lock_guard<CXLock> recvGuard(sock->RecvLock());
        std::lock_guard<CXLock> sendGuard(sock->SendLock());
      }
      delete session;
      TopUpAccepts();  // the freed slot may take a connection waiting in the backlog
    }
  } catch (...) {
    Log("Exception SessionClose ");
  }
}

void CIocpService::RemoveSession(CIocpSession* session) {
  std::lock_guard<CXLock> guard(mapLock_);
  sessions_.erase(session);
}

size_t CIocpService::SessionCount() {
  std::lock_guard<CXLock> guard(mapLock_);
  return sessions_.size();
}

int CIocpService::AddCompletionPort(CIocpSession* session, CIocpSock* sock) {
  // Keyed by the session, so HandleCompletion can match each completion's key against its record's
  // session.
  const int error = port_ ? port_->Associate(sock->OsSocket(), reinterpret_cast<uintptr_t>(session)) : EBADF;
  if (error) {
    Log("CreateIoCompletionPort: %d\r\n", error);
    CloseSession(session);
    return 0;
  }
  sock->SetOwner(this);
  // A failed first receive does not close the session here, and it is logged only when the socket
  // is not closing.
  if (!sock->Recv(0)) {
    if (!sock->IsClosing()) Log("AddCompletionPort: lpSock->Recv() 실패 %d\r\n", 0);
    return 0;
  }
  return 1;
}

bool CIocpService::PostResume(_OVERLAPPEDIO* io) {
  // Posted with a byte count of 0 under the session's key; HandleCompletion exempts IO_RESUME from
  // the zero-byte disconnect.
  return port_ && io && io->session &&
         port_->Post(reinterpret_cast<uintptr_t>(io->session), 0, &io->overlapped);
}

bool CIocpService::PostCloseRequest(CIocpSession* session) {
  // A null record carrying the serial as its byte count marks a close request. HandleCompletion
  // closes the session only when that serial still matches.
  return port_ && session && port_->Post(reinterpret_cast<uintptr_t>(session), session->Serial(), nullptr);
}
