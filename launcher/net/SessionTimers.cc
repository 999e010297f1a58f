#include "launcher/net/SessionTimers.h"

#include <boost/asio/error.hpp>

#include <chrono>
#include <ctime>
#include <mutex>

#include "launcher/net/IocpService.h"
#include "launcher/net/IocpSock.h"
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

void CSessionTimers::StartIdle() {
  std::lock_guard<CXLock> guard(service_.CloseLock());
  idleLimit_ = kIdleLimit;
  idleArmed_ = true;
  Arm(idleTimer_, idleLimit_, &CSessionTimers::OnIdleExpired);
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
    if (error == boost::asio::error::operation_aborted) return;
    service->WithLiveSession(session, serial, [this, onExpiry] { (this->*onExpiry)(); });
  });
}

void CSessionTimers::OnIdleExpired() {
  if (!idleArmed_) return;
  CIocpSock* sock = session_.GetSock();
  const int64_t now = static_cast<int64_t>(time(nullptr));
  const int64_t idleSeconds = sock ? now - sock->LastActivity() : 0;
  if (idleSeconds >= static_cast<int64_t>(idleLimit_)) {
    idleArmed_ = false;
    session_.OnTimeout(static_cast<uint32_t>(idleSeconds));
    return;
  }
  Arm(idleTimer_, idleLimit_, &CSessionTimers::OnIdleExpired);
}

void CSessionTimers::OnTickExpired() {
  if (!tickArmed_) return;
  if (session_.OnTick()) {
    if (tickArmed_) Arm(tickTimer_, tickPeriodMs_, &CSessionTimers::OnTickExpired);
  } else {
    tickArmed_ = false;
  }
}
