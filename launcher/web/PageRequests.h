// The start requests of the pages, by either transport: decipher the request, hand
// it on (RequestHandOff) and answer ok or failed, as the event down_start_result /
// up_start_result on a WebSocket or through the JSONP callback. A request that does
// not decipher is dropped without an answer.
#pragma once

#include <json/json.h>

#include <string>

#include "launcher/handoff/RequestCipher.h"

class CCommunication;
class WebUserRef;

void StartDownloadRequest(CCommunication& hub, WebUserRef& user, const Json::Value& request,
                          const std::string& callback, RequestTransport transport);
void StartUploadRequest(CCommunication& hub, WebUserRef& user, const Json::Value& request,
                        const std::string& callback, RequestTransport transport);
// Streams come only as events; answered as up_start_result.
void StartStreamRequest(CCommunication& hub, WebUserRef& user, const Json::Value& request);

// {"result":"ok"} / {"result":"failed"}.
std::string StartResultText(bool ok);
