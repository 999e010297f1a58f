/*
 * Gives each session a nonzero serial when it is built and implements the event hooks as no-ops,
 * except that a socket error closes that socket. Up to kMaxSockets socket pointers are kept behind
 * socketsLock_; CloseSockets closes them at most once, clearing the owner first, and the
 * destructor runs it only while a service still owns the session. Disconnect closes nothing
 * itself: it goes through the socket's RaiseError.
 */
#include "launcher/net/IocpSession.h"

#include <mutex>

#include "launcher/net/IocpSock.h"

namespace {
// The first session gets 1; 0 never names a session.
std::atomic<uint32_t> g_lastSerial{0};
}  // namespace

CIocpSession::CIocpSession() {
  uint32_t serial = g_lastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
  // After a wrap the first add yields 0, so the next value is taken instead: after 4294967295
  // comes 1.
  if (serial == 0) serial = g_lastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
  serial_.store(serial, std::memory_order_relaxed);
}

CIocpSession::~CIocpSession() {
  if (Owner()) CloseSockets();
}

void CIocpSession::OnConnect(int, _OVERLAPPEDIO*) {}
void CIocpSession::PrepareOpen() {}
void CIocpSession::OnOpen(intptr_t) {}
void CIocpSession::OnClose() {}
// The base accepts every message.
int CIocpSession::OnReceive(CIocpSock*, char*, int, int, int) { return 1; }
bool CIocpSession::ReadyForMessage() { return true; }
void CIocpSession::OnSendComplete(CIocpSock*, char*, uint32_t, sockaddr_in*, uint32_t, uint16_t, uint32_t) {}
void CIocpSession::OnSendBacklog(int) {}
void CIocpSession::OnSendBacklogCleared() {}

void CIocpSession::OnSocketError(CIocpSock* sock, int) {
  if (sock) sock->CloseSocket();
}

void CIocpSession::Disconnect() {
  CIocpSock* sock = GetSock();
  if (sock && sock->Owner()) sock->RaiseError();
}

void CIocpSession::CloseSockets() {
  std::lock_guard<CXLock> guard(socketsLock_);
  // Only the first caller gets 0 back from the exchange; later calls, including the destructor's,
  // return here.
  if (socketsClosed_.exchange(1)) return;
  SetOwner(nullptr);
  for (int i = 0; i < socketCount_; ++i) sockets_[i]->CloseSocket();
  socketCount_ = 0;
}

void CIocpSession::AddSocket(CIocpSock* sock) {
  std::lock_guard<CXLock> guard(socketsLock_);
  if (socketCount_ < kMaxSockets && !OwnsSocket(sock)) sockets_[socketCount_++] = sock;
}

bool CIocpSession::OwnsSocket(const CIocpSock* sock) {
  std::lock_guard<CXLock> guard(socketsLock_);
  for (int i = 0; i < socketCount_; ++i) {
    if (sockets_[i] == sock) return true;
  }
  return false;
}
