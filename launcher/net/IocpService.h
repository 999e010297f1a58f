// The engine of the launcher's network library: one completion port, the worker
// threads that take its completions, the sessions this service created, the
// listening socket with its pre-posted accepts (a server), the creation of outgoing
// sessions (a client), and one Boost.Asio timer thread for the sessions' timers.
//
// Lifetime rules: a session is deleted only by CloseSession, under the close lock,
// after every worker has left its socket; a thread other than the completion
// workers touches a session only inside WithLiveSession. Session callbacks end a
// connection with Disconnect (never CloseSession). A derived class that overrides a
// callback calls Stop() first thing in its destructor.
#pragma once

#include <netinet/in.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "foundation/XLock.h"
#include "launcher/net/NObject.h"
#include "launcher/net/TcpSession.h"
#include "platform/ports/CompletionPort.h"
#include "platform/ports/OverlappedSocket.h"

class CIocpSock;
struct _OVERLAPPEDIO;

class CIocpService : public CNObject {
 public:
  // Key of the completion that tells a worker to end.
  static constexpr uintptr_t kStopKey = ~uintptr_t{0};
  static constexpr uint32_t kAcceptRetryMs = 200;

  CIocpService();
  // Stops the service when Stop has not run.
  ~CIocpService() override;

  // A new session from the session pool, or null when the pool is full.
  virtual CIocpSession* CreateSession() = 0;
  // Called by the owner after a successful start.
  virtual void OnStart();
  // Called once when the completion port itself fails.
  virtual void OnServiceError();
  // Dispatches one successful completion.
  virtual void OnIoComplete(CIocpSession* session, _OVERLAPPEDIO* io, int* flag);
  // A completion's handling threw (flag 0), or re-posting an accept failed (flag 1).
  virtual void OnIoFailure(CIocpSession* session, _OVERLAPPEDIO* io, int flag);
  // A listening socket on 127.0.0.1:port (0: any free port); 1 / 0.
  virtual int Listen(uint16_t port);
  // The port, `threads` workers (0: twice the processors plus one) and the timer thread; 1 / 0.
  virtual int Start(const char* name, int threads);
  // Diagnostics of the library; dropped unless a derived service keeps them.
  virtual void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Ends the workers and the timer thread (waiting for callbacks in progress),
  // closes the listener and every session, and closes the port. Runs once; not
  // from a completion worker or the timer thread.
  void Stop();

  // One accept session with one accept posted; 1 / 0.
  int PostAccept();
  // Posts `count` accepts and keeps that many outstanding from then on (a closed
  // session's slot tops them up again); 1 / 0 (0 when any post failed).
  int StartAccepting(int count);
  // A new outgoing session: its socket created (keep-alive on) but not connected; or null.
  CIocpSession* CreateConnectSession();
  // Joins the session's socket to the port and connects it to `peer`; the result
  // arrives as the session's OnConnect. `value` is kept in the record. 1 / 0.
  int ConnectSession(CIocpSession* session, const sockaddr_in& peer, uint16_t value);
  // The only way a session ends: OnClose (when asked for), sockets closed, removal,
  // deletion back into the pool.
  void CloseSession(CIocpSession* session);
  void RemoveSession(CIocpSession* session);
  // Joins an accepted socket to the port (key = session) and posts its first receive; 1 / 0.
  int AddCompletionPort(CIocpSession* session, CIocpSock* sock);
  // Has a completion worker close `session`, unless by then its slot holds another
  // session; false when the port is gone.
  bool PostCloseRequest(CIocpSession* session);
  // Queues a socket's resume record (IO_RESUME) for a completion worker; false when
  // the port is gone.
  bool PostResume(_OVERLAPPEDIO* io);
  // How long accepting pauses when the system is out of descriptors or memory
  // before it tries again.
  void SetAcceptRetryDelay(uint32_t ms) { acceptRetryMs_.store(ms); }

  // Runs `f` with the close lock held when `session` is live and still carries
  // `serial`; false (f not run) otherwise. For threads other than the completion
  // workers: the session cannot be deleted while `f` runs.
  template <typename F>
  bool WithLiveSession(CIocpSession* session, uint32_t serial, F&& f) {
    std::lock_guard<CXLock> guard(closeLock_);
    if (stop_.load() || !IsLiveSession(session, serial)) return false;
    f();
    return true;
  }

  boost::asio::io_context& TimerEngine() { return timerEngine_; }
  CXLock& CloseLock() { return closeLock_; }
  uint16_t ListenPort() const;
  size_t SessionCount();
  int IsStopped() const { return stop_.load() ? 1 : 0; }
  int WorkerCount() const { return static_cast<int>(workers_.size()); }
  // Accepts posted and not yet completed.
  int PendingAccepts() const { return pendingAccepts_.load(); }

 protected:
  platform::CompletionPort& Port() { return *port_; }
  void CloseListenSocket();

 private:
  void WorkerThread();
  void HandleCompletion(const platform::Completion& completion);
  // Is the record's session live, the one that posted it, and the key's session?
  bool IsValidCompletion(uintptr_t key, _OVERLAPPEDIO* io);
  void OnFailedIo(CIocpSession* session, _OVERLAPPEDIO* io, int error);
  // PrepareOpen of the session an accept completed for, before the close lock.
  void PrepareAccepted(_OVERLAPPEDIO* io);
  void OnAccepted(CIocpSession* session, _OVERLAPPEDIO* io);
  void OnConnected(CIocpSession* session, _OVERLAPPEDIO* io);
  // A new session of this service (owner set, deleted on close, in the map) with
  // its OS socket; null with socketError 0 when the pool is full, else the error.
  CIocpSession* CreateSessionWithSocket(int& socketError);
  // Posts accepts until acceptTarget_ are outstanding or a post fails.
  void TopUpAccepts();
  // Out of descriptors or memory: tops the accepts up again after the retry delay
  // (and not before), so that accepting resumes once the system recovers.
  void RetryAcceptsLater();
  void ReportServiceError();
  void StartTimerThread();
  void StopTimerThread();
  void DrainPort();

  std::optional<platform::CompletionPort> port_;
  CXLock mapLock_;
  std::map<CIocpSession*, uint32_t> sessions_;  // session -> serial
  CXLock closeLock_;
  CXLock errorLock_;
  std::atomic<int> serviceErrorReported_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> stopped_{false};

  boost::asio::io_context timerEngine_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> timerWork_;
  std::thread timerThread_;

  platform::OverlappedSocket listener_;
  std::atomic<int> pendingAccepts_{0};
  std::atomic<int> acceptTarget_{0};
  bool toppingUp_ = false;  // under the close lock
  bool acceptRetryArmed_ = false;  // under the close lock
  std::atomic<uint32_t> acceptRetryMs_{kAcceptRetryMs};
  std::optional<boost::asio::steady_timer> acceptRetry_;  // under the close lock

  std::vector<std::thread> workers_;
};
