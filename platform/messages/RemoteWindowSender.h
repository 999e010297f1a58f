// Sending and posting to windows of other processes. Each thread keeps one
// connection per target window for the messages that follow; a reply is matched to
// its send by sequence number, so sends nested inside handlers can share it. While a
// send waits, its thread goes on handling messages sent to its own windows.
#pragma once

#include <cstdint>
#include <span>

#include "platform/messages/WindowWire.h"

namespace platform {

// Sends `header` (+ `payload`) to `target` and waits up to timeoutMs for the answer.
// False when the window cannot be reached, refused the message, went away or did
// not answer in time.
bool SendToRemoteWindow(WindowHandle target, FrameHeader header, std::span<const std::byte> payload,
                        uint32_t timeoutMs, intptr_t* result);

// Queues `header` (a value message) at `target` without waiting.
bool PostToRemoteWindow(WindowHandle target, FrameHeader header);

}  // namespace platform
