/*
 * Handles each WebSocket frame of a socket.io page: control frames are answered at once, and a
 * text frame carrying an engine.io message is parsed as a JSON array of event name and data and
 * dispatched by name. Handlers answer through EmitSocketEvent on the asking connection, or on
 * another page found through the server's tag registry, which session_type fills and
 * show_webclient reads; the transfer and stream events start requests for a client program.
 * IsHandOffEvent decodes a frame the same way to tell whether its event hands a request off.
 */
#include "launcher/web/WebSocketEvents.h"

#include <algorithm>
#include <iterator>

#include "launcher/Codecs.h"
#include "launcher/Communication.h"
#include "launcher/handoff/DownloadFolder.h"
#include "launcher/LauncherJson.h"
#include "launcher/LauncherSystemHelpers.h"
#include "launcher/LauncherTrace.h"
#include "launcher/handoff/LocalUser.h"
#include "launcher/web/PageRequests.h"
#include "launcher/web/SocketIo.h"
#include "launcher/web/WebEngineServer.h"
#include "launcher/web/WebSocketCodec.h"
#include "launcher/web/WebUserRef.h"

namespace {

constexpr char kRule[] = "============================================================";
constexpr int64_t kServiceCodeWithDownloadFolder = 1;
constexpr int64_t kWebClientSession = 101;

// Bundles one event's hub, connection and data; its references live only while that packet is
// dispatched.
struct Event {
  CCommunication& hub;
  WebUserRef& user;
  const Json::Value& data;
};

// The first element of an array's data: where join and message keep their fields.
const Json::Value& FirstElement(const Json::Value& data) {
  // A static null stands in when the data is not a non-empty array, so the field reads that follow
  // find nothing and the handler returns.
  static const Json::Value kNull;
  return data.isArray() && !data.empty() ? data[0] : kNull;
}

std::string ServiceTag(int64_t serviceCode, int64_t sessionType) {
  // Service code 5 with session type 101 gives "5_101".
  return std::to_string(serviceCode) + "_" + std::to_string(sessionType);
}

void OnJoin(Event& e) {
  const auto userId = ReadTextField(FirstElement(e.data), "userid");
  if (!userId || !ReadTextField(FirstElement(e.data), "roomname")) return;
  EmitSocketEvent(e.user, "join", *userId);
}

void OnMessage(Event& e) {
  const auto userId = ReadTextField(FirstElement(e.data), "userid");
  const auto context = ReadTextField(FirstElement(e.data), "context");
  if (!userId || !context) return;
  const int progress = e.hub.AddProgress(10);
  EmitSocketEvent(e.user, "message", *userId + "님: " + *context);
  Json::Value figures(Json::objectValue);
  figures["Index"] = "1";
  figures["progress"] = std::to_string(progress);
  EmitSocketEvent(e.user, "progress", WriteJson(figures));
}

void OnSessionType(Event& e) {
  const auto serviceCode = ReadNumberField(e.data, "servicecode");
  const auto sessionType = ReadNumberField(e.data, "session_type");
  if (!serviceCode || !sessionType || (*sessionType != 100 && *sessionType != kWebClientSession)) return;
  // Only session types 100 and 101 get a tag; the connection stores it and the server maps it to
  // this connection, both inside With, where the connection is reached under the server's close
  // lock.
  const std::string tag = ServiceTag(*serviceCode, *sessionType);
  e.user.With([&](CWebEngineUser& connection) {
    connection.SetTag(tag);
    e.user.Server().SetUserTag(tag, &connection);
  });
}

void OnShowWebClient(Event& e) {
  const auto serviceCode = ReadNumberField(e.data, "servicecode");
  const auto bbsNo = ReadTextField(e.data, "bbsno");
  if (!serviceCode || !bbsNo) return;
  Trace("%s", kRule);
  Trace("ServiceCode : %lld, BBSNo : %lld", static_cast<long long>(*serviceCode),
        std::strtoll(bbsNo->c_str(), nullptr, 10));
  Trace("%s", kRule);
  WebUserEntry found;
  // Looks for the page that registered as type 101 under the same service code; when it takes the
  // event, the asker gets no answer.
  const bool tagged = e.user.Server().FindUserByTag(ServiceTag(*serviceCode, kWebClientSession), found);
  if (tagged) {
    WebUserRef client(e.user.Server(), found);
    if (EmitSocketEvent(client, "web_fileinfo", JsonObjectText("bbsno", *bbsNo))) return;
  }
  // Reached when no connection holds the tag or EmitSocketEvent to it returns false; exist is "1"
  // in the second case.
  EmitSocketEvent(e.user, "web_client", JsonObjectText("exist", tagged ? "1" : "0"));
}

void OnDownPath(Event& e) {
  const auto serviceCode = ReadNumberField(e.data, "servicecode");
  // Only service code 1 has a download folder to report.
  if (!serviceCode || *serviceCode != kServiceCodeWithDownloadFolder) return;
  // The folder of the user whose page asks.
  const std::optional<uid_t> user = UserServed(e.user.PeerUser());
  const std::optional<std::string> folder = user ? LauncherDownloadFolder(*user) : std::nullopt;
  if (!folder) return;
  // The page decodes the folder in the code page it has always received.
  EmitSocketEvent(e.user, "down_path", JsonObjectText("downpath", Base64Encode(Utf8ToAnsi(*folder))));
}

void OnMoviePlay(Event& e) {
  const auto encoded = ReadTextField(e.data, "file_path");
  if (!encoded) return;
  const std::string path = Base64Decode(*encoded);
  // A path is opened only when it has a media file extension and UserServed gives a user for the
  // connection's peer.
  if (!IsMediaFileExtension(path)) return;
  if (const std::optional<uid_t> user = UserServed(e.user.PeerUser())) OpenWithAssociatedProgram(path, *user);
}

void Dispatch(const std::string& name, Event& e) {
  // Names not listed here are ignored.
  if (name == "ping") {
    EmitSocketEvent(e.user, "pong", "alive");
  } else if (name == "join") {
    OnJoin(e);
  } else if (name == "message") {
    OnMessage(e);
  } else if (name == "session_type") {
    OnSessionType(e);
  } else if (name == "show_webclient") {
    OnShowWebClient(e);
  } else if (name == "down_path") {
    OnDownPath(e);
  } else if (name == "change_down_path") {
    // The page tells the folder it shows; choosing a new one is not offered.
  } else if (name == "start_down") {
    StartDownloadRequest(e.hub, e.user, e.data, std::string(), RequestTransport::kWebSocket);
  } else if (name == "start_up") {
    StartUploadRequest(e.hub, e.user, e.data, std::string(), RequestTransport::kWebSocket);
  } else if (name == "upload_list") {
    e.hub.HandOff().RestartUpdaterForUploadList(e.user.Serial(), e.user.PeerUser());
  } else if (name == "stop_down") {
    // Nothing to stop here: the client runs the download.
  } else if (name == "start_stream") {
    StartStreamRequest(e.hub, e.user, e.data);
  } else if (name == "movie_play") {
    OnMoviePlay(e);
  }
}

void HandleText(CCommunication& hub, const std::string& text, WebUserRef& user) {
  if (text.empty()) return;
  if (text[0] == '2') {  // engine.io ping
    SendWebSocketFrame(user, "3");
    return;
  }
  // Only an engine.io message ('4') is read further; the character after it, the socket.io packet
  // type, is skipped with it, so "42[...]" yields the JSON after those two characters.
  if (text[0] != '4') return;
  const std::optional<Json::Value> packet = ParseJson(std::string_view(text).substr(text.size() < 2 ? text.size() : 2));
  // Events without data (ping, upload_list) come as a one-element array.
  if (!packet || !packet->isArray() || packet->empty()) {
    // A message whose JSON is not a non-empty array ends the connection.
    user.Disconnect();
    return;
  }
  const Json::Value& name = (*packet)[0];
  if (!name.isString()) return;
  static const Json::Value kNoData;
  // The data is the second element, or a null value for events sent without one.
  Event event{hub, user, packet->size() >= 2 ? (*packet)[1] : kNoData};
  Dispatch(name.asString(), event);
}

}  // namespace

void HandleWebSocketMessage(CCommunication& hub, std::string_view frame, WebUserRef& user) {
  const DecodedFrame decoded = DecodeWebSocketFrame(frame);
  switch (decoded.opcode) {
    case 1:
      HandleText(hub, decoded.payload, user);
      break;
    // A ping is answered with a pong carrying the ping's payload.
    case 9:
      user.Send(BuildPongFrame(decoded.payload));
      break;
    case 10:
      user.Send(BuildPongFrame(""));
      break;
    // Continuation and binary frames are dropped without an answer.
    case 0:
    case 2:
      break;
    // The client's status code goes back before the connection ends.
    case 8:
      user.Send(BuildCloseReplyFrame(decoded.payload));
      user.Disconnect();
      break;
    default:  // a frame that cannot be read
      user.Disconnect();
      break;
  }
}

bool IsHandOffEvent(std::string_view frame) {
  static constexpr std::string_view kHandOffEvents[] = {"start_down", "start_up", "start_stream", "upload_list"};
  const DecodedFrame decoded = DecodeWebSocketFrame(frame);
  // Only a text frame whose payload starts with "42", a socket.io event, can hand off.
  if (decoded.opcode != 1 || decoded.payload.compare(0, 2, "42") != 0) return false;
  // Most events are none of these: only a packet that names one is parsed.
  const bool names = std::any_of(std::begin(kHandOffEvents), std::end(kHandOffEvents), [&](std::string_view event) {
    return decoded.payload.find(event) != std::string::npos;
  });
  if (!names) return false;
  // The names are compared exactly after parsing, so a name that only appears inside the data does
  // not count.
  const std::optional<Json::Value> packet = ParseJson(std::string_view(decoded.payload).substr(2));
  if (!packet || !packet->isArray() || packet->empty() || !(*packet)[0].isString()) return false;
  const std::string name = (*packet)[0].asString();
  return std::find(std::begin(kHandOffEvents), std::end(kHandOffEvents), name) != std::end(kHandOffEvents);
}
