#include "foundation/ftp/BoostSession.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "foundation/ftp/BoostNetwork.h"
#include "foundation/EventHandler.h"

namespace asio = boost::asio;
using boost::system::error_code;

CBoostSession::CBoostSession(CBoostNetwork& network, asio::io_context& io, uint32_t id,
                             const asio::ip::tcp::endpoint& endpoint)
    : network_(network),
      strand_(asio::make_strand(io)),
      socket_(strand_),
      connectTimer_(strand_),
      endpoint_(endpoint),
      id_(id) {
  if (send_.IsValid()) sendOrder_.push_back(send_.CurrentIndex());
}

std::string CBoostSession::PeerAddress() const {
  auto address = endpoint_.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address.to_string();
}

void CBoostSession::Start(std::chrono::milliseconds timeout) {
  asio::post(strand_, [self = shared_from_this(), timeout] {
    if (self->closed_) return;
    // Both buffers come from a fixed pool; without them the session cannot work.
    if (self->recv_.IsReleased() || !self->send_.IsValid()) {
      self->Close();
      return;
    }
    error_code error;
    self->socket_.open(self->endpoint_.protocol(), error);
    if (error) {
      self->Close();
      return;
    }
    self->connectTimer_.expires_after(timeout);
    self->connectTimer_.async_wait(asio::bind_executor(self->strand_, [self](const error_code& e) {
      if (e == asio::error::operation_aborted) return;
      if (!self->connected_ && !self->closed_) self->Close();
    }));
    self->socket_.async_connect(self->endpoint_,
                                asio::bind_executor(self->strand_, [self](const error_code& e) { self->OnConnect(e); }));
  });
}

void CBoostSession::OnConnect(const error_code& error) {
  if (closed_) return;  // timed out or closed by its owner meanwhile
  connectTimer_.cancel();
  if (error) {
    Close();
    return;
  }
  connected_ = true;
  StartRead();  // its completion runs on this strand after this handler: CONNECT goes first
  network_.PostEvent(NET_EVENT_CONNECT, id_, 1);
}

void CBoostSession::StartRead() {
  auto* chunk = recv_.GetChunk();
  socket_.async_read_some(asio::buffer(chunk->write, chunk->Room()),
                          asio::bind_executor(strand_, [self = shared_from_this()](const error_code& e, size_t n) {
                            self->OnRead(e, n);
                          }));
}

void CBoostSession::OnRead(const error_code& error, size_t bytes) {
  if (closed_) return;
  if (error || bytes == 0) {
    Close();
    return;
  }
  auto* chunk = recv_.GetChunk();
  chunk->write += bytes;
  const size_t pending = chunk->Pending();
  // Text is handed on in batches that end at a line end; a partial line waits.
  if (pending >= 2 && chunk->write[-2] == '\r' && chunk->write[-1] == '\n') {
    if (!Deliver(chunk->read, pending)) return;
    chunk->read = chunk->cursor = chunk->write;
  }
  chunk->Compact();
  if (chunk->Room() == 0) {  // a line longer than the whole buffer
    Close();
    return;
  }
  StartRead();
}

bool CBoostSession::Deliver(const char* text, size_t length) {
  // A block carries at most 1023 bytes so that its text stays NUL-terminated; a
  // longer batch goes out as several blocks, in order.
  constexpr size_t kBlockText = sizeof(_RECV_BLOCK::text) - 1;
  while (length > 0) {
    const size_t n = std::min(length, kBlockText);
    auto* block = new _RECV_BLOCK;
    if (!block) {
      // No block left: close rather than drop bytes from the middle of a stream.
      Close();
      return false;
    }
    block->Clear();
    std::memcpy(block->text, text, n);
    block->length = static_cast<int>(n);
    if (!network_.PostEvent(NET_EVENT_RECV, id_, reinterpret_cast<intptr_t>(block))) {
      delete block;
      Close();
      return false;
    }
    text += n;
    length -= n;
  }
  return true;
}

bool CBoostSession::Send(const char* data, size_t length) {
  std::lock_guard<CXLock> guard(lock_);
  if (closed_ || !connected_) return false;
  if (!Append(data, length)) {
    Close();
    return false;
  }
  if (!writing_) {
    writing_ = true;
    asio::post(strand_, [self = shared_from_this()] { self->WriteNext(); });
  }
  return true;
}

bool CBoostSession::Append(const char* data, size_t length) {
  while (length > 0) {
    auto* chunk = send_.GetChunk(sendOrder_.back());
    if (chunk->Room() == 0) {
      // Compact in place unless a write refers to this chunk's bytes.
      const bool writeOnIt = inFlight_ > 0 && sendOrder_.size() == 1;
      if (!writeOnIt && chunk->read != chunk->base) {
        chunk->Compact();
        continue;
      }
      const int index = send_.AcquireChunk(0);
      if (index < 0) return false;
      sendOrder_.push_back(index);
      continue;
    }
    const size_t n = std::min(length, chunk->Room());
    std::memcpy(chunk->write, data, n);
    chunk->write += n;
    data += n;
    length -= n;
  }
  return true;
}

void CBoostSession::WriteNext() {
  {
    std::lock_guard<CXLock> guard(lock_);
    if (!socket_.is_open()) {
      writing_ = false;
      return;
    }
    // No write is in flight here, so every chunk's handed-out bytes are confirmed, and
    // the front chunk holds bytes still to send unless it is the only one.
    auto* chunk = send_.GetChunk(sendOrder_.front());
    if (chunk->cursor != chunk->write) {
      char* from = chunk->cursor;
      inFlight_ = static_cast<size_t>(chunk->write - from);
      chunk->cursor = chunk->write;
      asio::async_write(socket_, asio::buffer(from, inFlight_),
                        asio::bind_executor(strand_, [self = shared_from_this()](const error_code& e, size_t n) {
                          self->OnWritten(e, n);
                        }));
      return;
    }
    chunk->Compact();
    writing_ = false;
    if (!closed_) return;
  }
  EndSocket();  // everything queued before the Close has gone out
}

void CBoostSession::OnWritten(const error_code& error, size_t bytes) {
  {
    std::lock_guard<CXLock> guard(lock_);
    inFlight_ = 0;
    if (error) {
      writing_ = false;
    } else {
      send_.GetChunk(sendOrder_.front())->read += bytes;
      DropSentChunks();
    }
  }
  if (!error) {
    WriteNext();
  } else if (closed_) {
    EndSocket();
  } else {
    Close();
  }
}

void CBoostSession::DropSentChunks() {
  // Unlisted in the same hold of the lock that confirmed their bytes: a confirmed chunk
  // still listed would be free for AcquireChunk, and a Send would put newer bytes
  // into it ahead of the older ones queued behind it.
  while (sendOrder_.size() > 1) {
    const auto* chunk = send_.GetChunk(sendOrder_.front());
    if (chunk->read != chunk->write) return;
    sendOrder_.pop_front();
  }
}

void CBoostSession::Close() {
  {
    std::lock_guard<CXLock> guard(lock_);
    if (closed_.exchange(true)) return;
  }
  network_.Forget(id_);
  network_.PostEvent(NET_EVENT_CLOSE, id_, 0);
  asio::post(strand_, [self = shared_from_this()] { self->EndSocketWhenWritten(); });
}

void CBoostSession::EndSocketWhenWritten() {
  {
    std::lock_guard<CXLock> guard(lock_);
    if (writing_) {
      // Bytes queued before the Close (a QUIT) still go out; the write path ends
      // the socket when they have, or this timer does when the peer stops reading.
      connectTimer_.expires_after(kLinger);
      connectTimer_.async_wait(asio::bind_executor(strand_, [self = shared_from_this()](const error_code& e) {
        if (e != asio::error::operation_aborted) self->EndSocket();
      }));
      return;
    }
  }
  EndSocket();
}

void CBoostSession::EndSocket() {
  error_code ignored;
  connectTimer_.cancel();
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  socket_.close(ignored);
}
