/*
 * Drives a TCP session's idle check and periodic tick on the service's timer engine. Each expiry
 * goes through the service's WithLiveSession together with the serial captured when the timer was
 * armed, so the handler is tied to that session and not to a later occupant. Stop only clears the
 * armed flags, so a pending wait still fires and then returns early.
 */
#include "launcher/net/SessionTimers.h"

#include <boost/asio/error.hpp>

#include <chrono>
#include <mutex>

#include "launcher/net/IocpService.h"
#include "launcher/net/TcpSession.h"

CSessionTimers::CSessionTimers(CIocpService& service, CTCPSession& session)
    : service_(service),
      session_(session),
      idleTimer_(service.TimerEngine()),
      tickTimer_(service.TimerEngine()) {}

CSessionTimers::~CSessionTimers() {
  Stop();
  idleTimer_.cancel();
  tickTimer_.cancel();
}

void CSessionTimers::StartIdle(uint32_t firstCheckMs) {
  std::lock_guard<CXLock> guard(service_.CloseLock());
  idleArmed_ = true;
  Arm(idleTimer_, firstCheckMs, &CSessionTimers::OnIdleExpired);
}

void CSessionTimers::StartTick(uint32_t periodMs) {
  std::lock_guard<CXLock> guard(service_.CloseLock());
  tickPeriodMs_ = periodMs;
  tickArmed_ = true;
  Arm(tickTimer_, periodMs, &CSessionTimers::OnTickExpired);
}

void CSessionTimers::Stop() {
  idleArmed_ = false;
  tickArmed_ = false;
}

// Arm runs under the close lock, as the destructor does, so a timer object is
// never used by two threads at once.
void CSessionTimers::Arm(boost::asio::steady_timer& timer, uint32_t delayMs, void (CSessionTimers::*onExpiry)()) {
  timer.expires_after(std::chrono::milliseconds(delayMs));
  timer.async_wait([this, onExpiry, service = &service_, session = &session_,
                    serial = session_.Serial()](const boost::system::error_code& error) {
    // Cancelled waits, as in the destructor, return without touching the session.
    if (error == boost::asio::error::operation_aborted) return;
    service->WithLiveSession(session, serial, [this, onExpiry] { (this->*onExpiry)(); });
  });
}

void CSessionTimers::OnIdleExpired() {
  if (!idleArmed_) return;
  const CTCPSession::IdleVerdict verdict = session_.JudgeIdle();
  if (verdict.expired) {
    // Disarmed before OnTimeout, so a stray later expiry does nothing.
    idleArmed_ = false;
    session_.OnTimeout(verdict.idleSeconds);
    return;
  }
  // Not yet idle: checks again after the delay JudgeIdle chose.
  Arm(idleTimer_, verdict.recheckMs, &CSessionTimers::OnIdleExpired);
}

void CSessionTimers::OnTickExpired() {
  if (!tickArmed_) return;
  if (session_.OnTick()) {
    // OnTick may have called Stop, so the flag is tested again before rearming.
    if (tickArmed_) Arm(tickTimer_, tickPeriodMs_, &CSessionTimers::OnTickExpired);
  } else {
    tickArmed_ = false;
  }
}
