#include "launcher/web/ImmediateRequests.h"

#include <string>

#include "launcher/web/JsonpCalls.h"
#include "launcher/net/MessageFramer.h"
#include "launcher/web/WebRequest.h"
#include "launcher/web/WebSocketCodec.h"

namespace {

// An engine.io ping: a text frame that the events answer with "3" and nothing else.
bool IsEnginePing(std::string_view frame) {
  const DecodedFrame decoded = DecodeWebSocketFrame(frame);
  return decoded.opcode == 1 && !decoded.payload.empty() && decoded.payload[0] == '2';
}

bool IsJsonpConnectRequest(std::string_view header) {
  const ParsedGetRequest request = ParseGetRequest(header);
  if (request.error != ParsedGetRequest::Error::kNone || request.method != "GET") return false;
  const std::string& target = request.target;
  if (target.find("socket.io") != std::string::npos) return false;
  const size_t question = target.find('?');
  // The route "/" in any case, as the workers read it.
  if (question != 1 || target[0] != '/') return false;
  return IsJsonpConnectQuery(std::string_view(target).substr(question + 1));
}

}  // namespace

bool IsAnsweredWhereFramed(int sessionKind, std::string_view message) {
  if (sessionKind == FRAMING_WEBSOCKET) return IsEnginePing(message);
  if (sessionKind == FRAMING_HTTP_REQUEST) return IsJsonpConnectRequest(message);
  return false;
}
