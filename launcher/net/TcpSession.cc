#include "launcher/net/TcpSession.h"

#include "launcher/net/IocpService.h"
#include "launcher/net/IocpSock.h"

CTCPSession::CTCPSession() { SetFlags(SESSION_POOL_TCP); }

void CTCPSession::OnSocketError(CIocpSock* sock, int error) {
  CIocpService* owner = Owner();
  if (owner && sock == GetSock()) {
    owner->CloseSession(this);
  } else {
    CIocpSession::OnSocketError(sock, error);
  }
}

void CTCPSession::OnTimeout(uint32_t) {}

int CTCPSession::OnTick() { return 1; }

int IsNotPooledObject(const void* p) { return CTCPSession::IsPooled(p) ? 0 : 1; }

bool IsLiveSession(const CIocpSession* session, uint32_t serial) {
  return !IsNotPooledObject(session) && session->Serial() == serial;
}
