/*
 * Turns the pages' download, upload and stream start requests into hand-offs. Each request is
 * first deciphered with the configured cipher key. It is then handed to the hub's RequestHandOff
 * together with the connection's peer user and an answer built by AnswerTo. That answer reports ok
 * or failed on the transport the request came by: a socket.io event on a WebSocket, or the JSONP
 * callback otherwise.
 */
#include "launcher/web/PageRequests.h"

#include "launcher/Communication.h"
#include "launcher/web/JsonpCalls.h"
#include "launcher/LauncherJson.h"
#include "launcher/web/SocketIo.h"
#include "launcher/web/WebUserRef.h"

namespace {

CRequestHandOff::Answer AnswerTo(WebUserRef& user, const char* event, const std::string& callback,
                                 RequestTransport transport) {
  // The answer keeps user and callback by reference and the event pointer and transport by value,
  // so the referenced objects must stay alive until the answer runs.
  return [&user, event, &callback, transport](bool ok) {
    if (transport == RequestTransport::kWebSocket) {
      EmitSocketEvent(user, event, StartResultText(ok));
    } else {
      SendJsonpReply(user, callback, StartResultText(ok));
    }
  };
}

}  // namespace

std::string StartResultText(bool ok) { return JsonObjectText("result", ok ? "ok" : "failed"); }

void StartDownloadRequest(CCommunication& hub, WebUserRef& user, const Json::Value& request,
                          const std::string& callback, RequestTransport transport) {
  const auto plain = DecipherRequest(request, transport, hub.Settings().cipherKey);
  if (!plain) return;
  hub.HandOff().StartDownload(plain->object, user.PeerUser(), AnswerTo(user, "down_start_result", callback, transport));
}

void StartUploadRequest(CCommunication& hub, WebUserRef& user, const Json::Value& request,
                        const std::string& callback, RequestTransport transport) {
  const auto plain = DecipherRequest(request, transport, hub.Settings().cipherKey);
  if (!plain) return;
  hub.HandOff().StartUpload(plain->object, user.PeerUser(), AnswerTo(user, "up_start_result", callback, transport));
}

void StartStreamRequest(CCommunication& hub, WebUserRef& user, const Json::Value& request) {
  const auto plain = DecipherRequest(request, RequestTransport::kWebSocket, hub.Settings().cipherKey);
  if (!plain) return;
  // Static, so the empty callback the answer refers to lives as long as the program does.
  static const std::string kNoCallback;
  hub.HandOff().StartStream(*plain, user.PeerUser(),
                            AnswerTo(user, "up_start_result", kNoCallback, RequestTransport::kWebSocket));
}
