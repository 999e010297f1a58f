/*
 * Checks a local player's stream request and, when it passes, asks the hub for a stream session
 * manager. The checks run in a fixed order: player origin, relay presence, query validity, then
 * the range against the file size. Each failure sends its own status and returns 0.
 */
#include "launcher/web/StreamRoute.h"

#include "launcher/Communication.h"
#include "launcher/LauncherSystemHelpers.h"
#include "launcher/stream/StreamQuery.h"
#include "launcher/stream/StreamRequestBuilder.h"
#include "launcher/web/HttpReplies.h"
#include "launcher/web/HttpText.h"
#include "launcher/web/LocalRequestPolicy.h"
#include "launcher/web/WebUserRef.h"

bool IsPlayerRequest(const CLocalRequestPolicy& policy, std::string_view header) {
  // Any Origin header, whatever its value, marks a page request.
  if (!HeaderValues(header, "Origin").empty()) return false;
  // Every Sec-Fetch-Site field must be none; a request without the header passes.
  for (const std::string_view site : HeaderValues(header, "Sec-Fetch-Site")) {
    if (!EqualsNoCase(site, "none")) return false;
  }
  // Each Referer must resolve to an allowed origin; a request without a Referer passes.
  for (const std::string_view referer : HeaderValues(header, "Referer")) {
    if (!policy.IsAllowedOrigin(OriginOfUrl(referer))) return false;
  }
  return true;
}

int ProxyStreamRequest(CCommunication& hub, std::string_view header, std::string_view query, int64_t rangeStart,
                       int64_t rangeEnd, WebUserRef& user) {
  if (!IsPlayerRequest(user.Server().Policy(), header)) {
    SendForbidden(user);
    return 0;
  }
  if (!hub.StreamClient()) {
    user.Send(StatusReply("503 Service Unavailable", "Stream relay not available", true));
    return 0;
  }
  const StreamSettings& settings = hub.Settings().stream;
  const StreamQuery parsed = ParseStreamQuery(query, settings.allowLoopbackPeers);
  if (!parsed.IsValid()) {
    user.Send(StatusReply("400 Bad Request", "Bad Request", true));
    return 0;
  }
  const StreamRange range = ResolveStreamRange(parsed.size, rangeStart, rangeEnd);
  if (!range.satisfiable) {
    user.Send(StatusReply("416 Range Not Satisfiable", "Range Not Satisfiable", true,
                          "Content-Range: bytes */" + Int64ToString(parsed.size) + "\r\n"));
    return 0;
  }
  const _STREAM_REQUEST request = BuildStreamRequest(parsed, range, settings.peerCredential, header);
  // 1 only when the hub creates the session manager for this connection.
  return hub.CreateStreamSessionManager(user, request) ? 1 : 0;
}
