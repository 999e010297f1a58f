/*
 * Posts one file's copy-filter log as a two-field form through the web API; the reply the request
 * fills is dropped unread.
 */
#include "foundation/filter/FilterLogReport.h"

#include <string>

#include "foundation/MapEx.h"
#include "foundation/webapi/WebApiPath.h"

void SendTalqLog(const WebApiSettings& settings, const HttpsCancel* cancel, int64_t number, const char16_t* logText) {
  CFormMap form;
  form.Add("file_no", std::to_string(number));
  form.AddW(u"talq_log", logText ? std::u16string_view(logText) : std::u16string_view());
  std::string reply;
  HttpsPostRequest(settings, WebApiScriptPath("/TALQ_Log.php"), form.BuildQuery(), reply, cancel);
}
