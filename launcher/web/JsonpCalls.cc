/*
 * Parses a JSONP query into two to four name/value pairs. The connect method is answered at once
 * with a fixed JSON object. start_down and start_upload go with their parsed data to the page
 * request handlers as JSONP transport. IsJsonpConnectQuery uses the same parsing and method test.
 */
#include "launcher/web/JsonpCalls.h"

#include <map>

#include "launcher/web/HttpReplies.h"
#include "launcher/LauncherJson.h"
#include "launcher/LauncherToken.h"
#include "launcher/web/LocalRequestPolicy.h"
#include "launcher/web/PageRequests.h"
#include "launcher/web/WebUserRef.h"

namespace {

constexpr int kMinParameters = 2;
constexpr int kMaxParameters = 4;

// name -> value of "a=1&b=2"; nothing when the count or a pair is malformed.
std::optional<std::map<std::string, std::string>> ReadParameters(std::string_view query) {
  CLauncherToken pairs("&");
  pairs.SplitBytes(query);
  // "callback=f&method=connect" passes the count; a lone "method=connect" does not.
  if (pairs.Count() < kMinParameters || pairs.Count() > kMaxParameters) return std::nullopt;
  std::map<std::string, std::string> parameters;
  CLauncherToken halves("=");
  for (int i = 0; i < pairs.Count(); ++i) {
    halves.SplitBytes(pairs.GetItem(i));
    if (halves.Count() != 2) return std::nullopt;
    // A repeated name keeps its last value.
    parameters[halves.GetItem(0)] = halves.GetItem(1);
  }
  return parameters;
}

}  // namespace

bool IsJsonpConnectQuery(std::string_view query) {
  const auto parameters = ReadParameters(query);
  if (!parameters) return false;
  const auto method = parameters->find("method");
  return method != parameters->end() && method->second == "connect";
}

std::string JsonpReplyBody(std::string_view callback, std::string_view json) {
  std::string body(callback);
  body += "(";
  body += json;
  body += ")";
  return body;
}

void SendJsonpReply(WebUserRef& user, std::string_view callback, std::string_view json) {
  SendKeepAliveReply(user, JsonpReplyBody(callback, json), "application/javascript");
}

void HandleJsonpCommand(CCommunication& hub, std::string_view query, WebUserRef& user) {
  const auto parameters = ReadParameters(query);
  if (!parameters) return;
  const auto callback = parameters->find("callback");
  const auto method = parameters->find("method");
  if (callback == parameters->end() || method == parameters->end()) return;
  // The callback becomes script text in the answer: only a name may go there.
  if (!IsJsonpCallbackName(callback->second)) return;
  // connect needs no data parameter; every other method must carry JSON in data.
  if (method->second == "connect") {
    // The same text every time: built once.
    static const std::string kConnected = JsonObjectText("result", "connected");
    SendJsonpReply(user, callback->second, kConnected);
    return;
  }
  const auto data = parameters->find("data");
  if (data == parameters->end()) return;
  const std::optional<Json::Value> request = ParseJson(data->second);
  if (!request) {
    user.Disconnect();
    return;
  }
  // Valid JSON with any other method gets no answer and keeps the connection.
  if (method->second == "start_down") {
    StartDownloadRequest(hub, user, *request, callback->second, RequestTransport::kJsonp);
  } else if (method->second == "start_upload") {
    StartUploadRequest(hub, user, *request, callback->second, RequestTransport::kJsonp);
  }
}
