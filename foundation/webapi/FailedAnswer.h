// What a web-API job answers when it could not run to its end (it threw): the values
// a failed request leaves in its block, with nothing kept of a reply it had begun to
// read. The owner of a job waits for its answer, so even such a job gives one.
#pragma once

#include "foundation/webapi/WebJobs.h"

void SetFailedAnswer(_LOGIN_INFO& block);
void SetFailedAnswer(_UPLOAD_LIST_INFO& block);
void SetFailedAnswer(_UPLOAD_SERVER_INFO& block);
void SetFailedAnswer(_DOWNLOAD_LIST_INFO& block);
void SetFailedAnswer(_DOWNLOAD_SERVER_INFO& block);
