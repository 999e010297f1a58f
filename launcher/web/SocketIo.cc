/*
 * Serves socket.io handshakes for local pages and frames what is later sent to them.
 * HandleSocketIoHandshake checks that the connection is live, drops the polling transports and
 * checks the Origin policy. It then either upgrades to WebSocket or answers a polling handshake.
 * The upgrade switches the socket to WebSocket framing, stores a session id, marks the connection
 * as a page in the server's serial registry and sends the 101. The engine.io open packet, the
 * socket.io connect packet and a connected event follow it. Events are afterwards sent as
 * 42-prefixed JSON arrays through SendWebSocketFrame.
 */
#include "launcher/web/SocketIo.h"

#include <cstdio>

#include "launcher/Codecs.h"
#include "launcher/web/HttpReplies.h"
#include "launcher/web/HttpText.h"
#include "launcher/net/IocpSock.h"
#include "launcher/LauncherJson.h"
#include "launcher/LauncherSystemHelpers.h"
#include "launcher/web/WebSocketCodec.h"
#include "launcher/web/WebUserRef.h"

namespace {

// Written by hand: the pages have always received the keys in this order, and a
// jsoncpp object would sort them. The session id is still written escaped.
std::string OpenPacket(std::string_view sessionId) {
  std::string packet = "0{\"sid\":";
  packet += WriteJson(Json::Value(std::string(sessionId)));
  // The engine.io pingInterval of 25 s and pingTimeout of 60 s, written in milliseconds.
  packet += ",\"upgrades\":[],\"pingInterval\":25000,\"pingTimeout\":60000}";
  return packet;
}

std::string ConnectedPacket() {
  Json::Value event(Json::arrayValue);
  event.append("connected");
  Json::Value data(Json::objectValue);
  data["connect"] = "ok";
  event.append(data);
  // 4 is the engine.io message type and 2 the socket.io event type, so the packet reads
  // 42["connected",{"connect":"ok"}].
  std::string packet = "42";
  packet += WriteJson(event);
  return packet;
}

std::string FirstValue(std::string_view header, std::string_view name) {
  const auto values = HeaderValues(header, name);
  return values.empty() ? std::string() : std::string(values.front());
}

// "Upgrade: websocket" (any case) among the header's Upgrade fields.
bool AsksForWebSocket(std::string_view header) {
  for (const std::string_view value : HeaderValues(header, "Upgrade")) {
    if (EqualsNoCase(value, "websocket")) return true;
  }
  return false;
}

void Upgrade(std::string_view header, WebUserRef& user) {
  const std::string key = FirstValue(header, "Sec-WebSocket-Key");
  // A missing or overlong key, or no websocket Upgrade field, gets 400, and the framing of the
  // connection is left unchanged.
  if (key.empty() || key.size() > kMaxWebSocketKeyLength || !AsksForWebSocket(header)) {
    SendBadRequest(user);
    return;
  }
  // The WebSocket session id is the Base64 of a new GUID text; the polling handshake uses the GUID
  // text as it is.
  const std::string sessionId = Base64Encode(NewGuidText());
  std::string reply =
      "HTTP/1.1 101 Switching Protocols\r\n"
      "Upgrade: websocket\r\n"
      "Connection: Upgrade\r\n"
      "Sec-WebSocket-Accept: ";
  reply += WebSocketAcceptValue(key);
  reply += "\r\n\r\n";
  bool upgraded = false;
  // upgraded stays false when this body does not run, and then none of the socket.io packets are
  // sent.
  user.With([&](CWebEngineUser& connection) {
    // Every later message of the connection is one WebSocket frame; the kind is set
    // before the client can see the 101.
    connection.GetSock()->SetFramingKind(FRAMING_WEBSOCKET);
    connection.SetSocketIoSessionId(sessionId);
    // Registering under the serial with page set is what FindPageBySerial and GetNewestUser look
    // for.
    user.Server().SetUserSerial(connection.Serial(), &connection);
    upgraded = connection.GetSock()->Send(reply.data(), static_cast<int>(reply.size()), 1) != 0;
  });
  if (!upgraded) return;
  SendWebSocketFrame(user, OpenPacket(sessionId));
  // 40 is the socket.io connect packet for the default namespace, sent between the open packet and
  // the connected event.
  SendWebSocketFrame(user, "40");
  SendWebSocketFrame(user, ConnectedPacket());
}

void PollingHandshake(std::string_view header, WebUserRef& user) {
  const std::string sessionId = NewGuidText();
  user.With([&](CWebEngineUser& connection) { connection.SetSocketIoSessionId(sessionId); });
  const std::string origin = FirstValue(header, "Origin");
  const std::string body = PollingHandshakeBody(sessionId);
  char chunkSize[32];
  // Chunked encoding gives the chunk length in hex: a 70-byte body is announced as 46.
  std::snprintf(chunkSize, sizeof chunkSize, "%zx", body.size());
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
  if (!origin.empty()) {
    reply += "Access-Control-Allow-Origin: " + origin + "\r\n";
    reply += "Access-Control-Allow-Credentials: true\r\n";
  }
  reply += "Date: " + MakeHttpDate() + "\r\n";
  reply += "Connection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n";
  reply += chunkSize;
  // The body goes as a single chunk followed by the zero-length last chunk, which completes the
  // reply while the connection stays open.
  reply += "\r\n" + body + "\r\n0\r\n\r\n";
  user.Send(reply);
}

}  // namespace

std::string PollingHandshakeBody(std::string_view sessionId) {
  // The session id followed by two fixed 60 fields and the transport list, separated by colons.
  return std::string(sessionId) + ":60:60:websocket,htmlfile,xhr-polling,jsonp-polling";
}

void HandleSocketIoHandshake(std::string_view target, std::string_view header, WebUserRef& user) {
  if (!user.IsLive()) return;
  // Polling targets are checked first, so a target naming both a polling transport and websocket
  // gets no answer.
  if (target.find("xhr-polling") != std::string_view::npos || target.find("jsonp-polling") != std::string_view::npos) {
    return;
  }
  // A page of another site must not drive the launcher through a visitor's browser.
  if (!user.Server().Policy().HandshakeOriginAllowed(header)) {
    SendForbidden(user);
    return;
  }
  if (target.find("websocket") != std::string_view::npos) {
    Upgrade(header, user);
  } else {
    PollingHandshake(header, user);
  }
}

bool SendWebSocketFrame(WebUserRef& user, std::string_view text) {
  const std::optional<std::string> frame = BuildServerTextFrame(text);
  // False both when the text cannot be framed and when the send fails.
  return frame && user.Send(*frame);
}

// For event e and data d this gives 42["e",["d"]]; WriteJson escapes both, so quotes in the data
// stay inside its string.
std::string SocketEventPacket(std::string_view event, std::string_view data) {
  Json::Value packet(Json::arrayValue);
  packet.append(std::string(event));
  Json::Value wrapped(Json::arrayValue);
  wrapped.append(std::string(data));
  packet.append(wrapped);
  std::string text = "42";
  text += WriteJson(packet);
  return text;
}

bool EmitSocketEvent(WebUserRef& user, std::string_view event, std::string_view data) {
  return SendWebSocketFrame(user, SocketEventPacket(event, data));
}
