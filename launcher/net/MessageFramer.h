// The framing of one socket's received bytes, chosen per connection: raw bytes,
// HTTP requests, an HTTP response header, or WebSocket client frames. The socket
// asks for the next message after every receive until more bytes are needed.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

#include "launcher/net/FrameResult.h"
#include "launcher/net/HttpRequestFramer.h"

enum FramingKind : int {
  FRAMING_LENGTH_PREFIXED = 1,  // the initial kind; no connection uses it
  FRAMING_RAW = 2,
  FRAMING_HTTP_REQUEST = 3,
  FRAMING_HTTP_RESPONSE = 4,
  FRAMING_WEBSOCKET = 7,
};

class CMessageFramer {
 public:
  // A WebSocket frame must fit one request job's data with room for its NUL.
  static constexpr size_t kMaxWebSocketFrame = 102399;

  // The next message at the front of `available`; `capacity` is the most the
  // receive buffer can ever hold. A kind without a framing here is refused.
  FrameResult Next(std::string_view available, size_t capacity);

  int Kind() const { return kind_.load(std::memory_order_acquire); }
  // May be called from any thread (a WebSocket upgrade is handled off the socket's thread).
  void SetKind(int kind) { kind_.store(kind, std::memory_order_release); }

  CHttpRequestFramer& Http() { return http_; }
  const CHttpRequestFramer& Http() const { return http_; }

 private:
  std::atomic<int> kind_{FRAMING_LENGTH_PREFIXED};
  CHttpRequestFramer http_;
};

// An HTTP response header: everything up to and including its first blank line.
FrameResult FrameHttpResponseHeader(std::string_view available);
