// The copy-filter log: hands the content-filter library's log text for one file to
// the service's web API, which keeps it next to the file's number. Fire and forget:
// the answer is not read and a failed request goes unnoticed.
#pragma once

#include <cstdint>

#include "foundation/webapi/HttpsPostRequest.h"
#include "foundation/webapi/WebApiSettings.h"

// Posts file_no=<number>&talq_log=<text> (the text in the ANSI code page; null sends an
// empty value) to "/api/client/TALQ_Log.php".
void SendTalqLog(const WebApiSettings& settings, const HttpsCancel* cancel, int64_t number, const char16_t* logText);
