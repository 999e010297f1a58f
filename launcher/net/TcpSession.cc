/*
 * Default behaviour of the pooled TCP session: a failure of its own socket closes it through its
 * service, idleness is measured from the socket's last activity, and a session pointer is judged
 * live by asking the pool before any member is read.
 */
#include "launcher/net/TcpSession.h"

#include <ctime>

#include "launcher/net/IocpService.h"
#include "launcher/net/IocpSock.h"
#include "launcher/net/SessionTimers.h"

CTCPSession::CTCPSession() { SetFlags(SESSION_POOL_TCP); }

void CTCPSession::OnSocketError(CIocpSock* sock, int error) {
  CIocpService* owner = Owner();
  if (owner && sock == GetSock()) {
    owner->CloseSession(this);
  } else {
    CIocpSession::OnSocketError(sock, error);
  }
}

CTCPSession::IdleVerdict CTCPSession::JudgeIdle() {
  CIocpSock* sock = GetSock();
  const int64_t now = static_cast<int64_t>(time(nullptr));
  // With no socket the silence counts as 0, so nothing expires; a clock set back gives a negative
  // difference, reported as 0 and never expired.
  const int64_t idleSeconds = sock ? now - sock->LastActivity() : 0;
  IdleVerdict verdict;
  verdict.idleSeconds = idleSeconds > 0 ? static_cast<uint32_t>(idleSeconds) : 0;
  verdict.expired = idleSeconds >= static_cast<int64_t>(CSessionTimers::kIdleLimit);
  verdict.recheckMs = CSessionTimers::kIdleLimit;
  return verdict;
}

void CTCPSession::OnTimeout(uint32_t) {}

int CTCPSession::OnTick() { return 1; }

int IsNotPooledObject(const void* p) { return CTCPSession::IsPooled(p) ? 0 : 1; }

bool IsLiveSession(const CIocpSession* session, uint32_t serial) {
  // The pool test comes first, so Serial() is only read through a pointer the pool recognises as a
  // live slot.
  return !IsNotPooledObject(session) && session->Serial() == serial;
}
