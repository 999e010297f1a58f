/*
 * Checks received records against the frame layout and names window sockets. A frame is accepted
 * only when the record is exactly one header plus its declared payload, and only kMessageCopyData
 * carries bytes.
 */
#include "platform/messages/WindowWire.h"

#include <cstring>

namespace platform {

bool ParseFrame(std::span<const std::byte> record, FrameHeader* header, std::span<const std::byte>* payload) {
  if (record.size() < sizeof(FrameHeader)) return false;
  std::memcpy(header, record.data(), sizeof(FrameHeader));
  if (header->magic != kFrameMagic) return false;
  const auto kind = static_cast<FrameKind>(header->kind);
  if (kind != FrameKind::kSend && kind != FrameKind::kPost && kind != FrameKind::kReply) return false;
  // The size check above keeps this subtraction from wrapping. A 60-byte record must declare 4
  // payload bytes.
  if (header->payloadSize != record.size() - sizeof(FrameHeader)) return false;
  if (header->payloadSize > kMaxCopyDataBytes) return false;
  // Only kMessageCopyData carries bytes; a reply carries none.
  if (header->payloadSize != 0 && (kind == FrameKind::kReply || header->message != kMessageCopyData)) return false;
  *payload = record.subspan(sizeof(FrameHeader));
  return true;
}

std::string WindowSocketName(WindowHandle window) { return "window-" + std::to_string(window) + ".sock"; }

}  // namespace platform
