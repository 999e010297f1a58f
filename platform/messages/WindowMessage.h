// What a window message is: the handle of a window, the message numbers the layer
// itself gives meaning to, the record of kMessageCopyData and what a handler receives.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace platform {

// A window: a positive 32-bit number, unique on the machine while the window lives,
// so it can travel as "%d" on a command line. It is (pid << kWindowSlotBits) | slot;
// Linux pids stay below 2^22, so every handle fits in 31 bits.
using WindowHandle = int32_t;
inline constexpr int kWindowSlotBits = 9;
inline constexpr int kWindowSlotsPerProcess = 1 << kWindowSlotBits;

// The process that owns `window` (read from the handle itself).
inline pid_t WindowOwnerPid(WindowHandle window) { return window > 0 ? window >> kWindowSlotBits : 0; }

// Message numbers with a meaning of their own. Programs use numbers from
// kMessageUser up for their own messages.
inline constexpr uint32_t kMessageCopyData = 0x004A;  // lParam points to a CopyData
inline constexpr uint32_t kMessageTimer = 0x0113;     // wParam is the timer id
inline constexpr uint32_t kMessageUser = 0x0400;

// The largest kMessageCopyData payload that crosses a process.
inline constexpr size_t kMaxCopyDataBytes = 64 * 1024;

// The most posted messages one thread's queue holds; more are refused (and counted).
// A thread waiting in a send still reads its windows' sockets but handles no posts,
// so without a bound a peer process could pile them up without end.
inline constexpr size_t kMaxPostedMessages = 10000;

// The record of kMessageCopyData: a tag chosen by the sender and bytes. A receiver
// gets its own copy, valid until its handler returns.
struct CopyData {
  uintptr_t dwData = 0;
  std::span<const std::byte> bytes;
};

inline std::span<const std::byte> AsBytes(std::string_view text) {
  return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

// Who sent a message. The process id of a message from another process comes from
// the kernel (the socket's credentials), never from the message itself. `window` is
// the sending window of a kMessageCopyData from another process when the handle the
// sender named belongs to that process; 0 otherwise.
struct MessageSender {
  pid_t pid = 0;
  WindowHandle window = 0;
};

struct Message {
  WindowHandle window = 0;
  uint32_t message = 0;
  intptr_t wParam = 0;
  intptr_t lParam = 0;
  MessageSender sender;
};

// Handles one message on the thread that owns the window and returns its result.
using WindowHandler = std::function<intptr_t(const Message&)>;

}  // namespace platform
