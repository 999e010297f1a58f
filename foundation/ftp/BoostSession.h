// One outgoing TCP connection of a CBoostNetwork. It connects under its own
// time-out, frames received text into CRLF-ended batches for the network's sink,
// and sends from a chunked buffer with one socket write in flight at a time, so
// bytes leave in the order they were queued, each once. Every socket operation
// runs on the session's strand: sends and closes from any thread never race the
// io threads.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "foundation/QueueBuf.h"
#include "foundation/XLock.h"

class CBoostNetwork;

class CBoostSession : public std::enable_shared_from_this<CBoostSession> {
 public:
  CBoostSession(CBoostNetwork& network, boost::asio::io_context& io, uint32_t id,
                const boost::asio::ip::tcp::endpoint& endpoint);
  ~CBoostSession() = default;
  CBoostSession(const CBoostSession&) = delete;
  CBoostSession& operator=(const CBoostSession&) = delete;

  uint32_t Id() const { return id_; }
  bool IsConnected() const { return connected_.load(); }
  bool IsClosed() const { return closed_.load(); }
  // Numeric address of the peer this session connects to.
  std::string PeerAddress() const;

  // Connects to the endpoint; a connect that has not completed within `timeout`
  // closes the session.
  void Start(std::chrono::milliseconds timeout);

  // Queues bytes for sending. False when not connected, closed, or the buffer
  // cannot take them all (the session is then closed: a half-queued command
  // would corrupt the stream).
  bool Send(const char* data, size_t length);

  // Once per session: leaves the network's map, posts NET_EVENT_CLOSE and ends
  // the socket once the bytes queued before the call have been written (at most
  // kLinger later). Later calls do nothing.
  void Close();

  static constexpr std::chrono::milliseconds kLinger{2000};

 private:
  using RecvBuffer = CQueueBuf<0x100000>;
  using SendBuffer = CTransactionQueueBuf<0x100000>;

  void OnConnect(const boost::system::error_code& error);
  void StartRead();
  void OnRead(const boost::system::error_code& error, size_t bytes);
  bool Deliver(const char* text, size_t length);
  bool Append(const char* data, size_t length);
  void WriteNext();
  void OnWritten(const boost::system::error_code& error, size_t bytes);
  void DropSentChunks();
  void EndSocketWhenWritten();
  void EndSocket();

  CBoostNetwork& network_;
  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer connectTimer_;  // the connect time-out, later the linger of a close
  const boost::asio::ip::tcp::endpoint endpoint_;
  const uint32_t id_;

  RecvBuffer recv_;  // touched only by read completions, which never overlap

  CXLock lock_;       // guards the send side and the closed flag's transition
  SendBuffer send_;
  // Chunk indexes in the order they were filled; back is being filled. Every chunk but
  // the back holds unconfirmed bytes, so AcquireChunk never hands out a listed chunk.
  std::deque<int> sendOrder_;
  bool writing_ = false;       // a write is scheduled or in flight
  size_t inFlight_ = 0;        // bytes of the front chunk handed to the socket, not yet confirmed

  std::atomic<bool> connected_{false};
  std::atomic<bool> closed_{false};
};
