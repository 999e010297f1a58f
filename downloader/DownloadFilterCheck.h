// The download client's copy-filter check of one file, on the filtering queue's
// thread: the content-filter library's download test, its log to the copy-filter
// log, one report per finding to the service, and a separate report through the
// library for some findings, turned into one result code. The check reads only the
// request (a copy of what it needs of the row), never the row itself.
#pragma once

#include <cstdint>
#include <string>

#include "downloader/DownloadItem.h"
#include "foundation/filter/FilterLibrary.h"
#include "foundation/webapi/HttpsPostRequest.h"
#include "foundation/webapi/WebApiSettings.h"

// One file to check, queued by value.
struct _FILTER_DOWN_INFO {
  _DOWN_ITEM_INFO* item = nullptr;  // handed back to the dialog, not read by the check
  std::u16string local_path;
  std::u16string user_id;  // the user's login id
  int64_t file_no = 0;
  int64_t user_no = 0;
  int64_t purchase_idx = 0;
  // The row's data the check needs.
  int64_t board_no = 0;
  int64_t file_size = 0;
  std::u16string filter_hash;
  std::u16string m1_hash;
  std::u16string title;
  std::u16string filtering_key;
};

// The request for a row, with the user's login id and number.
_FILTER_DOWN_INFO MakeFilterRequest(_DOWN_ITEM_INFO& item, const std::u16string& userId, int64_t userNo);

// Result codes of CheckDownloadCopySift.
enum : int {
  DOWN_SIFT_REPORT_FAILED = 0,  // a report got no reply
  DOWN_SIFT_ALLOWED = 1,        // nothing to check, or no reply said blocked
  DOWN_SIFT_BLOCKED = 5,        // a reply said "2", "3" or "4"
  DOWN_SIFT_BAD_ANSWER = 9,     // the test failed, or a reply was no JSON
  DOWN_SIFT_TEST_19 = 101,      // the library answered 19: illegally filmed content
};

struct DownloadSiftContext {
  const CFilterLibrary& library;
  const WebApiSettings& settings;
  const HttpsCancel* cancel = nullptr;
};

int CheckDownloadCopySift(const DownloadSiftContext& context, const _FILTER_DOWN_INFO& request);
