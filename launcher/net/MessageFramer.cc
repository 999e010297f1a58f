/*
 * Picks the framing by the current kind: raw takes every buffered byte, HTTP requests go to the
 * request framer, a response is cut at its header end, and WebSocket frames are capped at
 * kMaxWebSocketFrame.
 */
#include "launcher/net/MessageFramer.h"

#include "launcher/net/WebSocketFrame.h"

FrameResult FrameHttpResponseHeader(std::string_view available) {
  // The first blank line ends the header: what follows is body, even bytes that
  // hold one themselves.
  const size_t end = available.find("\r\n\r\n");
  if (end == std::string_view::npos) return FrameResult::NeedMore();
  // The 4 keeps the blank line: for "HTTP/1.1 200 OK\r\n\r\n", end is 15 and the message is 19
  // bytes.
  return FrameResult::Good(end + 4);
}

FrameResult CMessageFramer::Next(std::string_view available, size_t capacity) {
  switch (Kind()) {
    case FRAMING_RAW:
      return available.empty() ? FrameResult::NeedMore() : FrameResult::Good(available.size());
    case FRAMING_HTTP_REQUEST:
      return http_.Next(available, capacity);
    case FRAMING_HTTP_RESPONSE:
      return FrameHttpResponseHeader(available);
    case FRAMING_WEBSOCKET:
      return FrameWebSocket(available, kMaxWebSocketFrame);
    default:
      // Unknown kinds, including the initial FRAMING_LENGTH_PREFIXED, refuse any bytes.
      return available.empty() ? FrameResult::NeedMore() : FrameResult::Bad();
  }
}
