#include "launcher/web/WebEngineWorker.h"

#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/EventHandler.h"
#include "launcher/Communication.h"
#include "launcher/web/FileListResult.h"
#include "launcher/web/HttpReplies.h"
#include "launcher/web/JsonpCalls.h"
#include "launcher/LauncherTrace.h"
#include "launcher/net/MessageFramer.h"
#include "launcher/web/SocketIo.h"
#include "launcher/web/StreamRoute.h"
#include "launcher/stream/WebEngineClient.h"
#include "launcher/web/WebEngineServer.h"
#include "launcher/web/WebJob.h"
#include "launcher/web/WebRequest.h"
#include "launcher/web/WebSocketEvents.h"
#include "launcher/web/WebUserRef.h"

namespace {

constexpr char kRule[] = "============================================================";
constexpr std::string_view kFileListPath = "/_filelist";

std::string Lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

void TraceRequest(const std::string& line) { TraceLines({kRule, "RecvData : " + line, kRule}); }

// True when the answer comes later, from a stream relayed to the connection.
bool HandleGetRequest(CCommunication& hub, std::string_view header, WebUserRef& user) {
  TraceRequest(TraceableRequestLine(header));
  const CLocalRequestPolicy& policy = user.Server().Policy();
  if (!policy.HostAllowed(header)) {
    SendForbidden(user);
    return false;
  }
  const ParsedGetRequest request = ParseGetRequest(header);
  if (request.error != ParsedGetRequest::Error::kNone) {
    SendTextReply(user, ParseErrorText(request.error));
    return false;
  }
  if (request.method != "GET") return false;
  const size_t socketIo = request.target.find("socket.io");
  if (socketIo != std::string::npos && socketIo != 0) {
    HandleSocketIoHandshake(request.target, header, user);
    return false;
  }
  const size_t question = request.target.find('?');
  if (question == std::string::npos) {
    SendTextReply(user, "Parse3 Error");
    return false;
  }
  const std::string route = Lowered(request.target.substr(0, question));
  const std::string_view query = std::string_view(request.target).substr(question + 1);
  if (route == "/") {
    // Only the connect probe may come without naming its page; start requests must come
    // from an allowed page that says so.
    if (!policy.PageOriginsAllowed(header) ||
        (!IsJsonpConnectQuery(query) && !CLocalRequestPolicy::NamesItsPage(header))) {
      SendForbidden(user);
      return false;
    }
    HandleJsonpCommand(hub, query, user);
  } else if (route == "/_http_stream") {
    return ProxyStreamRequest(hub, header, query, request.rangeStart, request.rangeEnd, user) != 0;
  }
  return false;
}

void HandlePost(CCommunication& hub, const WebRequestView& request, WebUserRef& user) {
  TraceRequest(TraceableRequestLine("POST " + std::string(request.path)) + " (" +
               std::to_string(request.data.size()) + " bytes)");
  if (request.path != kFileListPath) return;
  if (request.refused) {
    SendForbidden(user);
    return;
  }
  HandleFileListResult(hub, request.data, user);
}

// Tells the connection that one of its jobs is done, when this scope ends.
class JobDoneNotice {
 public:
  JobDoneNotice(WebUserRef& user, int sessionKind, bool handOff)
      : user_(user), sessionKind_(sessionKind), handOff_(handOff) {}
  ~JobDoneNotice() {
    try {
      user_.With([this](CWebEngineUser& connection) { connection.OnJobDone(sessionKind_, handOff_); });
    } catch (...) {
    }
  }
  JobDoneNotice(const JobDoneNotice&) = delete;
  JobDoneNotice& operator=(const JobDoneNotice&) = delete;

 private:
  WebUserRef& user_;
  int sessionKind_;
  bool handOff_;
};

}  // namespace

void HandleWebRequest(CCommunication& hub, const WebRequestView& request, WebUserRef& user) {
  try {
    if (request.sessionKind == FRAMING_WEBSOCKET) {
      HandleWebSocketMessage(hub, request.data, user);
    } else {
      bool answerFollows = false;
      if (request.requestKind == WEB_REQUEST_KIND_POST) {
        HandlePost(hub, request, user);
      } else if (request.requestKind == WEB_REQUEST_KIND_GET) {
        answerFollows = HandleGetRequest(hub, request.data, user);
      }
      // An HTTP request left without an answer would hold its connection (and a
      // session slot) while serving nothing: end it.
      if (user.AnswersSent() == 0 && !answerFollows) user.Disconnect();
    }
  } catch (const std::exception& error) {
    // A request that breaks a handler ends without effect; the worker goes on.
    Trace("Request failed: %s", error.what());
  }
}

void ProcessWebJob(CCommunication& hub, int type, intptr_t p1, intptr_t p2) {
  if (!(type & NET_EVENT_REQUEST)) {
    // A peer session of the stream relay connected (p2 its serial); a close needs
    // nothing here, and a job riding along goes back.
    if ((type & NET_EVENT_CONNECT) && !(type & NET_EVENT_RECV)) {
      if (CWebEngineClient* client = hub.StreamClient()) client->OnConnectEvent(p1, p2);
    }
    ReleaseWebJob(type, p2);
    return;
  }
  auto* taken = reinterpret_cast<_WEB_JOB*>(p2);
  CWebEngineServer* server = hub.Server();
  if (!taken || !server) {
    delete taken;
    return;
  }
  WebUserRef user(*server, reinterpret_cast<CWebEngineUser*>(p1), taken->serial);
  // Runs last: after the handler's answers are queued on the socket, so a later
  // request that the connection answers itself queues its answer behind them, and
  // after the job is back in its pool, so the connection finds it free again.
  const JobDoneNotice done(user, taken->sessionKind, taken->handOff != 0);
  // The job is returned when this scope ends, whatever a handler does.
  const std::unique_ptr<_WEB_JOB> job(taken);
  try {
    if (!user.IsLive()) return;
  } catch (const std::exception& error) {
    Trace("Request failed: %s", error.what());
    return;
  }
  const WebRequestView request{std::string_view(job->data, static_cast<size_t>(job->length)),
                               std::string_view(job->path), job->sessionKind, job->requestKind, job->refused};
  HandleWebRequest(hub, request, user);
}

void CWebEngineWorker::OnStart(intptr_t) { hub_ = &static_cast<CWebEngineWorkerService*>(service)->Hub(); }

void CWebEngineWorker::Process(int type, intptr_t p1, intptr_t p2) {
  if (hub_) {
    ProcessWebJob(*hub_, type, p1, p2);
  } else {
    ReleaseWebJob(type, p2);
  }
}

// ProcessWebJob returns the job itself, also when a handler throws: releasing it
// again here could free a slot that another request has taken since.
void CWebEngineWorker::ReleaseMessage(int, intptr_t, intptr_t) {}

CWebEngineWorkerService::CWebEngineWorkerService(CCommunication& hub) : hub_(hub) {
  SetMessageCallback([](int type, intptr_t, intptr_t p2) { ReleaseWebJob(type, p2); });
}
