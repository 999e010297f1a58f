/*
 * Delimits client WebSocket frames for the receive path: checks the first two bytes for flags,
 * opcode and mask, decodes the 7-, 16- or 64-bit payload length, and reports the whole frame's
 * size once all of it is present.
 */
#include "launcher/net/WebSocketFrame.h"

#include <cstdint>

namespace {

enum Opcode : unsigned { kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };
constexpr size_t kMaskBytes = 4;
constexpr uint64_t kMaxControlPayload = 125;

// Folds the bytes most significant first: bytes 0x01 0x2C give 300.
uint64_t BigEndian(std::string_view bytes) {
  uint64_t value = 0;
  for (char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

}  // namespace

FrameResult FrameWebSocket(std::string_view available, size_t maxFrame) {
  if (available.size() < 2) return FrameResult::NeedMore();
  const unsigned first = static_cast<unsigned char>(available[0]);
  const unsigned opcode = first & 0x0F;
  const unsigned second = static_cast<unsigned char>(available[1]);
  const bool masked = (second & 0x80) != 0;
  const unsigned shortLength = second & 0x7F;

  const bool data = opcode == kText || opcode == kBinary;
  const bool control = opcode == kClose || opcode == kPing || opcode == kPong;
  // Continuations (0) and reserved opcodes are not taken; a client must mask. A
  // socket.io page never fragments (FIN always set) and uses no extension (no RSV bit).
  const bool final = (first & 0x80) != 0;
  const bool reserved = (first & 0x70) != 0;
  if ((!data && !control) || !masked || !final || reserved) return FrameResult::Bad();
  if (control && shortLength > kMaxControlPayload) return FrameResult::Bad();

  size_t lengthBytes = 0;
  if (shortLength == 126) lengthBytes = 2;
  if (shortLength == 127) lengthBytes = 8;
  // Example: a masked 300-byte text frame uses the 126 form, so the header is 2 + 2 + 4 = 8 bytes
  // and the frame 308.
  const size_t header = 2 + lengthBytes + kMaskBytes;
  // Only the extended length has to be present to be read; the mask is covered by the whole-frame
  // check further down.
  if (available.size() < 2 + lengthBytes) return FrameResult::NeedMore();
  const uint64_t payload = lengthBytes ? BigEndian(available.substr(2, lengthBytes)) : shortLength;
  // The payload is checked alone first so that header + payload cannot wrap for a 64-bit length
  // near its maximum.
  if (payload > maxFrame || header + payload > maxFrame) return FrameResult::Bad();

  const size_t frame = header + static_cast<size_t>(payload);
  if (available.size() < frame) return FrameResult::NeedMore();
  return FrameResult::Good(frame);
}
