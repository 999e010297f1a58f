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

void HandleGetRequest(CCommunication& hub, std::string_view header, WebUserRef& user) {
  TraceRequest(TraceableRequestLine(header));
  const CLocalRequestPolicy& policy = user.Server().Policy();
  if (!policy.HostAllowed(header)) {
    SendForbidden(user);
    return;
  }
  const ParsedGetRequest request = ParseGetRequest(header);
  if (request.error != ParsedGetRequest::Error::kNone) {
    SendTextReply(user, ParseErrorText(request.error));
    return;
  }
  if (request.method != "GET") return;
  const size_t socketIo = request.target.find("socket.io");
  if (socketIo != std::string::npos && socketIo != 0) {
    HandleSocketIoHandshake(request.target, header, user);
    return;
  }
  const size_t question = request.target.find('?');
  if (question == std::string::npos) {
    SendTextReply(user, "Parse3 Error");
    return;
  }
  const std::string route = Lowered(request.target.substr(0, question));
  const std::string_view query = std::string_view(request.target).substr(question + 1);
  if (route == "/") {
    // Only the connect probe may come without naming its page; start requests must come
    // from an allowed page that says so.
    if (!policy.PageOriginsAllowed(header) ||
        (!IsJsonpConnectQuery(query) && !CLocalRequestPolicy::NamesItsPage(header))) {
      SendForbidden(user);
      return;
    }
    HandleJsonpCommand(hub, query, user);
  } else if (route == "/_http_stream") {
    ProxyStreamRequest(hub, header, query, request.rangeStart, request.rangeEnd, user);
  }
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
  explicit JobDoneNotice(WebUserRef& user) : user_(user) {}
  ~JobDoneNotice() {
    try {
      user_.With([](CWebEngineUser& connection) { connection.OnJobDone(); });
    } catch (...) {
    }
  }
  JobDoneNotice(const JobDoneNotice&) = delete;
  JobDoneNotice& operator=(const JobDoneNotice&) = delete;

 private:
  WebUserRef& user_;
};

}  // namespace

void HandleWebRequest(CCommunication& hub, const WebRequestView& request, WebUserRef& user) {
  try {
    if (request.sessionKind == FRAMING_WEBSOCKET) {
      HandleWebSocketMessage(hub, request.data, user);
    } else if (request.requestKind == WEB_REQUEST_KIND_POST) {
      HandlePost(hub, request, user);
    } else if (request.requestKind == WEB_REQUEST_KIND_GET) {
      HandleGetRequest(hub, request.data, user);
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
  // The job is returned when this scope ends, whatever a handler does.
  const std::unique_ptr<_WEB_JOB> job(reinterpret_cast<_WEB_JOB*>(p2));
  CWebEngineServer* server = hub.Server();
  if (!job || !server) return;
  WebUserRef user(*server, reinterpret_cast<CWebEngineUser*>(p1), job->serial);
  // After the handler's answers are queued on the socket, so a later request that
  // the connection answers itself queues its answer behind them.
  const JobDoneNotice done(user);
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
