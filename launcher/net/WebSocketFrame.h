// Delimits one client-to-server WebSocket frame (RFC 6455): final, masked, without
// reserved bits, with a text, binary, close, ping or pong opcode, and at most
// `maxFrame` bytes in all. Anything else is refused, so a frame is never cut at a
// guessed length.
#pragma once

#include <cstddef>
#include <string_view>

#include "launcher/net/FrameResult.h"

FrameResult FrameWebSocket(std::string_view available, size_t maxFrame);
