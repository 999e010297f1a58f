// The launcher's side of a page's socket.io connection: the polling handshake, the
// WebSocket upgrade with the engine.io open packet and the socket.io connect
// packets that follow it, and the sending of text frames and socket.io events.
#pragma once

#include <string>
#include <string_view>

class WebUserRef;

// The longest Sec-WebSocket-Key an upgrade takes.
inline constexpr size_t kMaxWebSocketKeyLength = 99;

// Answers a GET whose target names socket.io: `header` is the whole request header.
// An Origin that is not allowed is answered 403; the polling transports xhr-polling
// and jsonp-polling are not served (no answer).
void HandleSocketIoHandshake(std::string_view target, std::string_view header, WebUserRef& user);

// The polling handshake's body for a session id.
std::string PollingHandshakeBody(std::string_view sessionId);

// Sends `text` (UTF-8) as one text frame; false when it is not sent.
bool SendWebSocketFrame(WebUserRef& user, std::string_view text);

// 42["<event>",["<data>"]]: the event name and its data text, each a JSON string.
std::string SocketEventPacket(std::string_view event, std::string_view data);
bool EmitSocketEvent(WebUserRef& user, std::string_view event, std::string_view data);
