/*
 * Every answer is built by one helper: the status line, the caller's header lines, a
 * Content-Length from the body's size, the Connection header and a blank line. The Send helpers
 * whose answer says close disconnect right after sending.
 */
#include "launcher/web/HttpReplies.h"

#include "launcher/web/WebUserRef.h"

namespace {

std::string Reply(std::string_view status, std::string_view headers, std::string_view connection,
                  std::string_view body) {
  std::string text;
  text.reserve(128 + headers.size() + body.size());
  text += "HTTP/1.1 ";
  text += status;
  text += "\r\n";
  // Each caller header line must already end in CRLF; TextReply("ok") gives "HTTP/1.1 200
  // OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok".
  text += headers;
  text += "Content-Length: ";
  text += std::to_string(body.size());
  text += "\r\nConnection: ";
  text += connection;
  text += "\r\n\r\n";
  text += body;
  return text;
}

}  // namespace

std::string TextReply(std::string_view body) { return Reply("200 OK", "", "close", body); }

std::string KeepAliveReply(std::string_view body, std::string_view contentType) {
  std::string headers = "Content-Type: ";
  headers += contentType;
  headers += "\r\n";
  // A JSONP answer is script; a browser must never guess another type for it.
  headers += "X-Content-Type-Options: nosniff\r\n";
  return Reply("200 OK", headers, "Keep-Alive", body);
}

std::string StatusReply(std::string_view status, std::string_view body, bool keepAlive, std::string_view headers) {
  std::string lines(headers);
  // Caller headers come first, then Content-Type, so each line keeps its own CRLF.
  lines += "Content-Type: text/plain\r\n";
  return Reply(status, lines, keepAlive ? "Keep-Alive" : "close", body);
}

namespace {

void SendAndClose(WebUserRef& user, std::string_view reply) {
  user.Send(reply);
  user.Disconnect();
}

}  // namespace

void SendTextReply(WebUserRef& user, std::string_view body) { SendAndClose(user, TextReply(body)); }

void SendKeepAliveReply(WebUserRef& user, std::string_view body, std::string_view contentType) {
  user.Send(KeepAliveReply(body, contentType));
}

void SendForbidden(WebUserRef& user) { SendAndClose(user, StatusReply("403 Forbidden", "Forbidden", false)); }

void SendBadRequest(WebUserRef& user) { SendAndClose(user, StatusReply("400 Bad Request", "Bad Request", false)); }
