// JSONP, for pages that cannot open a WebSocket: GET /?callback=f&method=m&data=...
// answered with the script text f(<json>). The callback must be a script name; an
// answer is application/javascript with nosniff.
#pragma once

#include <string>
#include <string_view>

class CCommunication;
class WebUserRef;

// `query`: the URL-decoded text after "?". Malformed queries, unknown methods and
// invalid callbacks get no answer; a data value that is not JSON ends the connection.
void HandleJsonpCommand(CCommunication& hub, std::string_view query, WebUserRef& user);

// Whether `query` (URL-decoded) asks for the connect method, the call answered from
// the query alone.
bool IsJsonpConnectQuery(std::string_view query);

// callback(json)
std::string JsonpReplyBody(std::string_view callback, std::string_view json);
void SendJsonpReply(WebUserRef& user, std::string_view callback, std::string_view json);
