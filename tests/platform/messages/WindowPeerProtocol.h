// What the cross-process window tests and their second process (WindowPeerMain.cc)
// agree on: message numbers, the hello, and the layout of the peer's memory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/messages/WindowMessage.h"

namespace window_peer {

using platform::kMessageUser;

// Numbers the peer's window allows as values, and what it does with them.
constexpr uint32_t kAdd = kMessageUser + 101;          // answers wParam + lParam
constexpr uint32_t kWriteStatus = kMessageUser + 103;  // writes status record number wParam, answers 1
constexpr uint32_t kStall = kMessageUser + 104;        // blocks lParam ms, then answers kStallAnswer
constexpr uint32_t kAskBack = kMessageUser + 105;      // sends "ping" by copy data to the test's window,
                                                       // answers that answer + 1
constexpr uint32_t kRemember = kMessageUser + 106;     // keeps wParam at kRememberedOffset
constexpr uint32_t kQuit = kMessageUser + 107;         // answers 1 at once, then the process ends
// Not allowed: reaching the handler would answer kNeverAnswer.
constexpr uint32_t kNotAllowed = kMessageUser + 102;
constexpr intptr_t kNeverAnswer = 99;
constexpr intptr_t kStallAnswer = 555;

constexpr uintptr_t kHelloTag = 9024;  // copy data "<peer window> <peer pid> <memory name>"
constexpr const char* kClassName = "vellicore_class_test_peer";

constexpr size_t kMemorySize = 1024;
constexpr size_t kHelloReturnedOffset = 512;  // int32, 1 once the peer's hello send has returned
constexpr size_t kRememberedOffset = 520;     // int64

// A status record of the worker protocol's shape: written whole, 56 bytes.
struct StatusRecord {
  int32_t state;
  int32_t kind;
  int64_t runBytes;
  int64_t fileBytes;
  uint8_t reserved1[8];
  int32_t speed;
  uint8_t reserved2[12];
  uint32_t heartbeat;
  uint8_t reserved3[4];
};
static_assert(sizeof(StatusRecord) == 56);

inline std::string MemoryName(pid_t pid) { return "smid_window_peer_" + std::to_string(pid); }

}  // namespace window_peer
