/*
 * Builds a filter request from a download row and runs its copy check. The filter library tests
 * the file and its log is sent; then each finding is reported to the web API, and that reply can
 * block the download. The check stops at the first report that fails, the first unreadable reply
 * or the first block. A matched finding can additionally trigger a separate report through the
 * library.
 */
#include "downloader/DownloadFilterCheck.h"

#include <json/json.h>

#include "foundation/MapEx.h"
#include "foundation/filter/FilterLogReport.h"
#include "foundation/filter/FilterResultReading.h"
#include "foundation/filter/UploadFilterCheck.h"
#include "foundation/webapi/WebApiPath.h"
#include "foundation/webapi/WebReply.h"

namespace {

// An answer of this value ends the check after the log is sent, with DOWN_SIFT_TEST_19.
constexpr int kTestAnswerLogOnly = 19;
constexpr int kKindMatched = 1;
constexpr int32_t kSeparateReportCode = 12;

// Form values are sent as decimal text.
void AddInt64Param(CFormMap& form, const char* name, int64_t value) { form.Add(name, std::to_string(value)); }

void AddReportFields(CFormMap& form, const _FILTER_DOWN_INFO& request, const FilterResult& result,
                     const FilterResultEntry& finding) {
  AddFileNoField(form, request.file_no);
  AddInt64Param(form, "userno", request.user_no);
  AddInt64Param(form, "purchase_idx", request.purchase_idx);
  AddFileKindField(form, finding.kind);
  form.AddW(u"cmc_hash", FilterText(finding.cmcHash));
  form.AddW(u"m1_hash", FilterText(finding.m1Hash));
  form.AddW(u"filtering_key", FilterText(result.filteringKey));
  AddMatchedWorkFields(form, result, finding);
}

// Only the texts "2", "3" and "4" block; any other text, including an empty one, lets the loop go
// on.
bool SaysBlocked(const std::string& result) { return result == "2" || result == "3" || result == "4"; }

}  // namespace

// request.item points at the row's record, so the record must outlive the request; the other
// fields are copies.
_FILTER_DOWN_INFO MakeFilterRequest(_DOWN_ITEM_INFO& item, const std::u16string& userId, int64_t userNo) {
  _FILTER_DOWN_INFO request;
  request.item = &item;
  request.local_path = item.local_path;
  request.user_id = userId;
  request.file_no = item.file_no;
  request.user_no = userNo;
  request.purchase_idx = item.purchase_idx;
  request.board_no = item.board_no;
  request.file_size = item.file_size;
  request.filter_hash = item.filter_hash;
  request.m1_hash = item.m1_hash;
  request.title = item.title;
  request.filtering_key = item.filtering_key;
  return request;
}

int CheckDownloadCopySift(const DownloadSiftContext& context, const _FILTER_DOWN_INFO& request) {
  // Without a filter hash the library is never called and the download is allowed.
  if (request.filter_hash.empty()) return DOWN_SIFT_ALLOWED;
  FilterResult result{};
  FilterResultRelease release(context.library, result);
  const int answer = context.library.DownloadTest(request.filter_hash, request.m1_hash, request.local_path,
                                                  static_cast<uint64_t>(request.file_size), request.user_id,
                                                  static_cast<uint32_t>(request.board_no), request.title, result);
  // A negative answer returns before any log is sent.
  if (answer < 0) return DOWN_SIFT_BAD_ANSWER;
  // The log is sent while the record still holds it.
  SendTalqLog(context.settings, context.cancel, request.board_no, result.logText);
  if (answer == kTestAnswerLogOnly) return DOWN_SIFT_TEST_19;

  // One form per finding, posted in order; nothing is sent for findings after a failure or a
  // block.
  for (const FilterResultEntry& finding : FilterFindings(result)) {
    CFormMap form;
    AddReportFields(form, request, result, finding);
    std::string reply;
    if (!HttpsPostRequest(context.settings, WebApiScriptPath("/download_copysift.php"), form.BuildQuery(), reply,
                          context.cancel)) {
      return DOWN_SIFT_REPORT_FAILED;
    }
    Json::Value root;
    if (!ParseWebReply(reply, root)) return DOWN_SIFT_BAD_ANSWER;
    if (SaysBlocked(ReplyText(root, "result"))) return DOWN_SIFT_BLOCKED;
    // The separate report needs a matched finding, result code 12 and a filtering key, and only
    // happens after this reply did not block.
    if (finding.kind == kKindMatched && result.resultCode == kSeparateReportCode && !request.filtering_key.empty()) {
      context.library.SeparateReport(result, finding, request.user_id);
    }
  }
  return DOWN_SIFT_ALLOWED;
}
