// The WebSocket frames of a page's connection (RFC 6455): reading one client frame
// that the socket's framing has already cut out, and building the launcher's own
// unmasked text frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct DecodedFrame {
  // 0 continuation, 1 text, 2 binary, 8 close, 9 ping, 10 pong; -1 any other
  // opcode, or a frame whose declared length does not match its bytes.
  int opcode = -1;
  std::string payload;  // unmasked; for text, close, ping and pong only
};

DecodedFrame DecodeWebSocketFrame(std::string_view frame);

// A final text frame carrying `payload`: the short, 16-bit or 64-bit length form by
// its size. Nothing for a payload of 2^32 bytes or more.
std::optional<std::string> BuildServerTextFrame(std::string_view payload);
// A pong frame carrying `payload` (at most 125 bytes; longer is cut).
std::string BuildPongFrame(std::string_view payload);
// The close frame answering a client's close: it carries back the status code of
// `payload` (its first two bytes), or nothing when there is none.
std::string BuildCloseReplyFrame(std::string_view payload);

// Sec-WebSocket-Accept of a client's key: Base64 of the SHA-1 of key and GUID.
std::string WebSocketAcceptValue(std::string_view key);
