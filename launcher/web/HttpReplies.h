// The plain HTTP answers of the local web engine. Each Content-Length counts exactly
// the body that follows, so a connection that is kept stays in step with its next
// request. The Send helpers whose answer says "Connection: close" end the
// connection after it.
#pragma once

#include <string>
#include <string_view>

class WebUserRef;

// 200 with "Connection: close": the answer to a request line that cannot be read.
std::string TextReply(std::string_view body);
// 200 that keeps the connection, with its body's type.
std::string KeepAliveReply(std::string_view body, std::string_view contentType);
// A status other than 200 with a short text body ("403 Forbidden"); `keepAlive`
// keeps the connection. `headers`: more complete header lines ("Name: value\r\n").
std::string StatusReply(std::string_view status, std::string_view body, bool keepAlive,
                        std::string_view headers = {});

void SendTextReply(WebUserRef& user, std::string_view body);
void SendKeepAliveReply(WebUserRef& user, std::string_view body, std::string_view contentType = "text/plain");
// A request the local checks refuse.
void SendForbidden(WebUserRef& user);
// A WebSocket upgrade that lacks what one needs.
void SendBadRequest(WebUserRef& user);
