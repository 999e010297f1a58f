/*
 * Reads one client frame already cut out by the socket's framing and builds the server's own
 * frames, each with FIN set and no mask bit; the events code decodes with it and sends what its
 * builders return.
 */
#include "launcher/web/WebSocketCodec.h"

#include "launcher/Codecs.h"
#include "launcher/Sha1.h"

namespace {

constexpr char kHandshakeGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

uint64_t BigEndian(std::string_view bytes) {
  uint64_t value = 0;
  // Most significant byte first: the bytes 0x01 0x2C give 300.
  for (const char c : bytes) value = value << 8 | static_cast<uint8_t>(c);
  return value;
}

void AppendBigEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

std::string Unmask(std::string_view payload, std::string_view key) {
  std::string out(payload);
  // The key has four bytes, as the caller's size test ensures; byte i is XORed with key byte i mod
  // 4.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ key[i % 4]);
  return out;
}

}  // namespace

DecodedFrame DecodeWebSocketFrame(std::string_view frame) {
  DecodedFrame decoded;
  if (frame.size() < 2) return decoded;
  const int opcode = static_cast<uint8_t>(frame[0]) & 0x0F;
  // Continuation and binary frames are reported by opcode only, without reading their length or
  // payload.
  if (opcode == 0 || opcode == 2) {
    decoded.opcode = opcode;
    return decoded;
  }
  if (opcode != 1 && opcode != 8 && opcode != 9 && opcode != 10) return decoded;

  const uint64_t marker = static_cast<uint8_t>(frame[1]) & 0x7F;
  size_t lengthBytes = 0;
  if (opcode == 1 && marker == 126) lengthBytes = 2;
  if (opcode == 1 && marker == 127) lengthBytes = 8;
  // Only text frames may use the 2- or 8-byte length forms; a control frame whose marker is above
  // 125 is unreadable.
  if (opcode != 1 && marker > 125) return decoded;
  const size_t keyAt = 2 + lengthBytes;
  // The four bytes after the length are read as the mask key, so a text frame with marker 5 must
  // be exactly 2 + 4 + 5 = 11 bytes long.
  if (frame.size() < keyAt + 4) return decoded;
  const uint64_t length = lengthBytes ? BigEndian(frame.substr(2, lengthBytes)) : marker;
  // The frame must hold exactly the payload it declares.
  if (length != frame.size() - keyAt - 4) return decoded;
  decoded.opcode = opcode;
  decoded.payload = Unmask(frame.substr(keyAt + 4), frame.substr(keyAt, 4));
  return decoded;
}

std::optional<std::string> BuildServerTextFrame(std::string_view payload) {
  const uint64_t n = payload.size();
  if (n > 0xFFFFFFFFull) return std::nullopt;
  std::string frame;
  frame.reserve(n + 10);
  frame.push_back(static_cast<char>(0x81));
  // A 300-byte payload takes the 16-bit form: 0x81 0x7E 0x01 0x2C, then the payload.
  if (n <= 125) {
    frame.push_back(static_cast<char>(n));
  } else if (n <= 0xFFFF) {
    frame.push_back(static_cast<char>(126));
    AppendBigEndian(frame, n, 2);
  } else {
    frame.push_back(static_cast<char>(127));
    AppendBigEndian(frame, n, 8);
  }
  frame += payload;
  return frame;
}

std::string BuildPongFrame(std::string_view payload) {
  if (payload.size() > 125) payload = payload.substr(0, 125);
  std::string frame;
  frame.push_back(static_cast<char>(0x8A));
  frame.push_back(static_cast<char>(payload.size()));
  frame += payload;
  return frame;
}

std::string BuildCloseReplyFrame(std::string_view payload) {
  const std::string_view code = payload.size() >= 2 ? payload.substr(0, 2) : std::string_view();
  std::string frame;
  frame.push_back(static_cast<char>(0x88));
  frame.push_back(static_cast<char>(code.size()));
  // Only the two-byte status code is echoed; a reason text is dropped, and a one-byte payload
  // gives an empty close.
  frame += code;
  return frame;
}

std::string WebSocketAcceptValue(std::string_view key) {
  sha1wrapper sha1;
  std::string text(key);
  text += kHandshakeGuid;
  return Base64Encode(sha1.Sha1RawDigest(text));
}
