// The bytes of a window message between two processes. Each message is one record
// of a SOCK_SEQPACKET connection to the receiving window's socket: a fixed header
// and, for kMessageCopyData only, the copied bytes. Both ends run on one machine, so
// the header is in the machine's own byte order. Nothing in it is a pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/messages/WindowMessage.h"

namespace platform {

inline constexpr uint32_t kFrameMagic = 0x564D5347;  // "VMSG"

enum class FrameKind : uint32_t {
  kSend = 1,   // answered by a kReply with the same sequence number
  kPost = 2,   // never answered
  kReply = 3,  // result of a kSend
};

// What a kReply says in its `message` field.
inline constexpr uint32_t kReplyHandled = 1;  // the handler ran; `result` is its answer
inline constexpr uint32_t kReplyRefused = 2;  // not for this window (or the window is gone)

struct FrameHeader {
  uint32_t magic = kFrameMagic;
  uint32_t kind = 0;
  uint32_t sequence = 0;
  uint32_t message = 0;      // a kReply: kReplyHandled or kReplyRefused
  int32_t senderWindow = 0;  // kMessageCopyData: the window the sender names as its own
  uint32_t payloadSize = 0;
  int64_t wParam = 0;        // value messages
  int64_t lParam = 0;        // value messages
  uint64_t copyDataTag = 0;  // kMessageCopyData: CopyData::dwData
  int64_t result = 0;        // kReply
};
static_assert(sizeof(FrameHeader) == 56);

inline constexpr size_t kMaxFrameBytes = sizeof(FrameHeader) + kMaxCopyDataBytes;

// Reads a received record: true when it is one whole, well-formed frame, with
// `payload` pointing into `record`.
bool ParseFrame(std::span<const std::byte> record, FrameHeader* header, std::span<const std::byte>* payload);

// The file name of a window's socket in the runtime folder.
std::string WindowSocketName(WindowHandle window);

}  // namespace platform
