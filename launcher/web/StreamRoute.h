// The "/_http_stream" route: the local media player asks for a stream's file, the
// peer that serves it first and that peer's port. The request is checked whole
// before any peer is contacted, since the relay sends the peer credential wherever
// it points; then the player gets the 206 header and the stream's session manager
// starts fetching the blocks that its connection writes on.
//
// Answers: 403 for a request that comes from a web page (an Origin, a Sec-Fetch-Site
// other than "none", a Referer outside the allowed origins), 400 for a malformed or
// refused query, 416 for a range the file does not have, 503 when the relay is not
// running. Each keeps the connection.
#pragma once

#include <cstdint>
#include <string_view>

class CCommunication;
class CLocalRequestPolicy;
class WebUserRef;

// 1 when the stream was started, 0 otherwise. `header`: the player's whole request
// header; `query`: its URL-decoded query; the range as the request workers read it.
int ProxyStreamRequest(CCommunication& hub, std::string_view header, std::string_view query, int64_t rangeStart,
                       int64_t rangeEnd, WebUserRef& user);

// Whether the request comes from the player itself rather than through a web page.
bool IsPlayerRequest(const CLocalRequestPolicy& policy, std::string_view header);
