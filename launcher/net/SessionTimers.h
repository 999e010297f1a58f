// The idle timer and the tick timer of a TCP session, on its service's timer
// thread. Every expiry first checks, under the service's close lock, that the
// session is still live and still the one that armed the timer, so a stale expiry
// never reaches a later occupant of the pool slot.
#pragma once

#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdint>
#include <system_error>

class CIocpService;
class CTCPSession;

class CSessionTimers {
 public:
  // A session's own idle rule decides (CTCPSession::JudgeIdle); by default the
  // check runs every kIdleLimit milliseconds and compares the silence in seconds
  // against the same number, so it practically never fires.
  static constexpr uint32_t kIdleLimit = 600000;

  CSessionTimers(CIocpService& service, CTCPSession& session);
  // Cancels both timers (called with the service's close lock held, as every
  // deletion of a session is).
  ~CSessionTimers();
  CSessionTimers(const CSessionTimers&) = delete;
  CSessionTimers& operator=(const CSessionTimers&) = delete;

  // The first idle check runs after `firstCheckMs`; the session's verdicts time the next.
  void StartIdle(uint32_t firstCheckMs = kIdleLimit);
  void StartTick(uint32_t periodMs);
  // Clears both armed flags: pending expiries then do nothing.
  void Stop();
  bool IdleArmed() const { return idleArmed_.load(); }
  bool TickArmed() const { return tickArmed_.load(); }

 private:
  // Runs `onExpiry` after delayMs unless the wait is cancelled or the session is gone.
  void Arm(boost::asio::steady_timer& timer, uint32_t delayMs, void (CSessionTimers::*onExpiry)());
  void OnIdleExpired();
  void OnTickExpired();

  CIocpService& service_;
  CTCPSession& session_;
  boost::asio::steady_timer idleTimer_;
  boost::asio::steady_timer tickTimer_;
  uint32_t tickPeriodMs_ = 0;
  std::atomic<bool> idleArmed_{false};
  std::atomic<bool> tickArmed_{false};
};
