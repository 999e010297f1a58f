// The server form of the completion-port service: it creates sessions of one class
// and, once created, listens on 127.0.0.1 with five accepts kept outstanding.
#pragma once

#include <cstdint>

#include "launcher/net/IocpService.h"

template <typename TSession, typename TDatagram = void>
class CIocpServerT : public CIocpService {
 public:
  static constexpr int kOutstandingAccepts = 5;

  ~CIocpServerT() override { Stop(); }

  // A new TSession from the session pool, on this service's timer engine; null when full.
  CIocpSession* CreateSession() override { return new TSession(*this); }

  // Starts the service with one worker; with a port other than 0 listens there
  // with five accepts outstanding. Then OnStart. 1 / 0.
  int Create(uint16_t port) {
    tcpPort_ = port;
    if (!Start("WebEnginServer", 1)) return 0;
    if (port != 0) {
      if (!Listen(port)) {
        CloseListenSocket();
        Stop();
        return 0;
      }
      if (!StartAccepting(kOutstandingAccepts)) return 0;
    }
    OnStart();
    return 1;
  }

  uint16_t TcpPort() const { return tcpPort_; }

 private:
  uint16_t tcpPort_ = 0;
};
