// The upload client's web-API jobs: a board's file list (850), one file's storage
// target (852) and the report that a file is stored (853).
#pragma once

#include "foundation/webapi/WebJobs.h"

// Sets result UPLOAD_LIST_OK with title and entries (none for an empty list), or
// LIST_FAILED when the request failed, the reply is not a JSON object or its result
// is not "true". Entries that are not objects are skipped. Answered with
// WM_UPLOAD_LIST_RESULT.
void UploadList(const WebJobContext& context, _UPLOAD_LIST_INFO& block);

// Sets err_code from the reply (0 when the request failed or the reply is not a JSON
// object) and, when its result is "true", the storage server and account. Answered
// with WM_UPLOAD_INFO_RESULT.
void UploadInfo(const WebJobContext& context, _UPLOAD_SERVER_INFO& block);

// Reports the end of a file's upload; the reply is not read and nothing answers it.
void UploadEnd(const WebJobContext& context, const _TRANSFER_END_INFO& block);
