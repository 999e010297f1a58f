// The client form of the completion-port service: it creates sessions of one class
// for outgoing connections (CreateConnectSession, then ConnectSession).
#pragma once

#include "launcher/net/IocpService.h"

template <typename TSession>
class CIocpClientT : public CIocpService {
 public:
  ~CIocpClientT() override { Stop(); }

  // A new TSession from the session pool, on this service's timer engine; null when full.
  CIocpSession* CreateSession() override { return new TSession(*this); }
};
