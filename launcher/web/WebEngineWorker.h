// The three request workers of the local web engine and the routing of each
// message they take: a WebSocket frame goes to the socket.io events, a POST body to
// the result hand-in, a GET header is read and routed by its target (socket.io
// handshake, JSONP, stream). Requests that fail the local checks get 403.
#pragma once

#include <cstdint>
#include <string_view>

#include "launcher/net/QueuedWorkerService.h"

class CCommunication;
class WebUserRef;

// One worker: runs each message on its own thread.
class CWebEngineWorker : public CQMThread {
 public:
  void Process(int type, intptr_t p1, intptr_t p2) override;
  void OnStart(intptr_t argument) override;
  // Nothing: ProcessWebJob returns its job in every case.
  void ReleaseMessage(int type, intptr_t p1, intptr_t p2) override;

 private:
  CCommunication* hub_ = nullptr;
};

// The request workers of one hub; messages dropped at stop return their jobs.
class CWebEngineWorkerService : public CQMTServiceT<CWebEngineWorker> {
 public:
  explicit CWebEngineWorkerService(CCommunication& hub);
  CCommunication& Hub() { return hub_; }

 private:
  CCommunication& hub_;
};

// Handles one message: NET_EVENT_REQUEST carries (connection, _WEB_JOB); the job
// goes back to its pool in every case, and the connection hears that it is done.
void ProcessWebJob(CCommunication& hub, int type, intptr_t p1, intptr_t p2);

// One complete request as the routing reads it (a job's fields, or a message still
// in the connection's receive buffer).
struct WebRequestView {
  std::string_view data;
  std::string_view path;  // the target of a POST
  int sessionKind = 0;    // the connection's framing kind
  int requestKind = 0;    // WebRequestKind
  int refused = 0;        // a POST whose header failed the local checks
};

// Routes one request of a connection that `user` reaches; a handler that throws
// ends the request without effect (traced).
void HandleWebRequest(CCommunication& hub, const WebRequestView& request, WebUserRef& user);
