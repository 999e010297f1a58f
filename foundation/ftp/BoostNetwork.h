// The clients' outgoing TCP connections on Boost.Asio: one io_context with its
// worker threads, sessions opened by host and port and kept under a numeric id,
// and everything that happens reported to one event sink as
// NET_EVENT_CONNECT {id, 1}, NET_EVENT_RECV {id, _RECV_BLOCK*} and
// NET_EVENT_CLOSE {id, 0}. Every Connect ends in exactly one CONNECT or one CLOSE
// (resolve failure, refusal, time-out); a connected session later ends in one
// CLOSE. Stop joins the worker threads, so it must not be called from one of them;
// the sink runs on its own thread and is never one.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/EventHandler.h"
#include "foundation/MapEx.h"

class CBoostSession;

class CBoostNetwork {
 public:
  static constexpr std::chrono::milliseconds kDefaultConnectTimeout{3000};

  explicit CBoostNetwork(std::chrono::milliseconds connectTimeout = kDefaultConnectTimeout);
  ~CBoostNetwork();
  CBoostNetwork(const CBoostNetwork&) = delete;
  CBoostNetwork& operator=(const CBoostNetwork&) = delete;

  // Sets the sink and starts one more worker thread. 1, or 0 once stopped or when
  // no thread can start. Call before the first Connect.
  int AddWorkerThread(int unused, CEventHandler* sink);

  // Starts a connection to host:port and answers its session id (ids come from a
  // process-wide counter and are never reused); the outcome arrives as events.
  // 0, with no event, when the network is stopped or has no sink or worker thread.
  uint32_t Connect(const std::string& host, int port);

  // Closes the session (connecting or connected); its CLOSE event follows. False
  // for an unknown id.
  bool CloseSession(uint32_t id);

  // Queues bytes on a connected session. False for an unknown, connecting or
  // closed session, or when the bytes cannot be buffered.
  bool Send(uint32_t id, const char* data, int length);

  // Numeric address of the session's peer; empty for an unknown id.
  std::string PeerAddress(uint32_t id);

  // Ends every session without events and joins the worker threads. Idempotent.
  void Stop();

  std::chrono::milliseconds ConnectTimeout() const { return connectTimeout_; }
  size_t SessionCount() { return sessions_.Size(); }

 private:
  friend class CBoostSession;

  void WorkerLoop();
  bool PostEvent(int type, intptr_t p1, intptr_t p2);
  void Forget(uint32_t id);
  std::shared_ptr<CBoostSession> Find(uint32_t id);
  bool Resolve(const std::string& host, int port, boost::asio::ip::tcp::endpoint& endpoint);

  boost::asio::io_context io_;
  std::mutex threadsLock_;
  std::vector<std::thread> threads_;
  std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::atomic<CEventHandler*> sink_{nullptr};
  CMapEx<uint32_t, std::shared_ptr<CBoostSession>> sessions_;
  std::atomic<int> stopped_{0};
  const std::chrono::milliseconds connectTimeout_;
};
