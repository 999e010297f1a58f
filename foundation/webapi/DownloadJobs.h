// The download client's web-API jobs: the file list of a board and purchase (800)
// and one file's download ticket (802).
#pragma once

#include "foundation/webapi/WebJobs.h"

// Sets result DOWNLOAD_LIST_OK with title, pay date and entries (none for an empty
// list), or LIST_FAILED when the request failed, the reply is not a JSON object or its
// result is not "true". Entries that are not objects are skipped. Answered with
// WM_DOWNLOAD_LIST_RESULT.
void DownloadList(const WebJobContext& context, _DOWNLOAD_LIST_INFO& block);

// Sets err_code from the reply (0 when the request failed or the reply is not a JSON
// object) and, when its result is "true", the storage server's address and port.
// Answered with WM_DOWNLOAD_INFO_RESULT.
void DownloadInfo(const WebJobContext& context, _DOWNLOAD_SERVER_INFO& block);
