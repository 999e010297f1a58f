// The TCP session every connection class of the launcher derives from: the
// embedded socket with its 1 MiB buffers, and the idle and tick timers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/net/SessionTimers.h"
#include "launcher/net/TcpPeer.h"
#include "launcher/net/TcpSession.h"

class CIocpService;

template <size_t SendChunk, size_t RecvChunk>
class CTCPSessionPeerT : public CTCPSession {
 public:
  // The timers run on `service`'s timer thread.
  explicit CTCPSessionPeerT(CIocpService& service) : sock_(this), timers_(service, *this) {}

  CIocpSock* GetSock() override { return &sock_; }
  int PushReceived(void*) override { return 1; }

  // Checks after `firstCheckMs`, then as JudgeIdle says, whether the connection has
  // been idle past its limit.
  void StartIdleTimer(uint32_t firstCheckMs = CSessionTimers::kIdleLimit) { timers_.StartIdle(firstCheckMs); }
  void StartTickTimer(uint32_t periodMs) { timers_.StartTick(periodMs); }
  // Pending expiries do nothing once stopped.
  void StopTimers() { timers_.Stop(); }
  CSessionTimers& Timers() { return timers_; }

 private:
  // Declared before the timers: they are cancelled before the socket goes.
  CTcpPeerT<SendChunk, RecvChunk> sock_;
  CSessionTimers timers_;
};

using CTCPSessionPeer = CTCPSessionPeerT<0x100000, 0x100000>;
static_assert(sizeof(CTCPSessionPeer) <= kSessionSlotSize);
