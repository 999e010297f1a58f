// The TCP session: every session of the launcher lives in one fixed pool of 100
// slots shared by all session classes, so the launcher serves at most 100
// connections at a time and a session pointer can be checked without touching it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/VMemPool.h"
#include "launcher/net/IocpSession.h"

// Bytes of one session slot. Every class allocated from the pool checks its size
// against it: static_assert(sizeof(MySession) <= kSessionSlotSize).
inline constexpr size_t kSessionSlotSize = 0x8000;
inline constexpr uint32_t kSessionPoolCapacity = 100;

class CTCPSession : public CIocpSession, public CVMemPool<CTCPSession, kSessionPoolCapacity, kSessionSlotSize> {
 public:
  CTCPSession();

  using CVMemPool::operator new;
  using CVMemPool::operator delete;

  // A failure of the session's own socket closes the session through its service.
  void OnSocketError(CIocpSock* sock, int error) override;
  virtual int PushReceived(void* data) = 0;
  // What the idle timer found: idle past the session's limit (OnTimeout follows),
  // or when to look again.
  struct IdleVerdict {
    bool expired = false;
    uint32_t idleSeconds = 0;
    uint32_t recheckMs = 0;
  };
  // By default the silence of the socket (seconds since its last send or receive)
  // against CSessionTimers::kIdleLimit read as seconds, looked at every kIdleLimit ms.
  virtual IdleVerdict JudgeIdle();
  // The idle timer found the connection idle past its limit.
  virtual void OnTimeout(uint32_t idleSeconds);
  // The tick timer expired; 0 stops it.
  virtual int OnTick();
};

// 1 when `p` is not a live session of the pool (null, outside the pool, not on a
// slot boundary, or a free slot); never dereferences it.
int IsNotPooledObject(const void* p);

// True when `session` is live and still the one that carried `serial`.
bool IsLiveSession(const CIocpSession* session, uint32_t serial);
