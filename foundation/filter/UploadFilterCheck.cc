/*
 * Runs the library's upload test on one file and turns its answer, its findings and the service's
 * reply into one UPLOAD_SIFT code. Special answers return first, then the finding kinds; the log
 * is sent on every path past them, and only a record with findings is reported.
 */
#include "foundation/filter/UploadFilterCheck.h"

#include <json/json.h>

#include <algorithm>
#include <string_view>

#include "foundation/filter/FilterLogReport.h"
#include "foundation/filter/FilterResultReading.h"
#include "foundation/MD5.h"
#include "foundation/webapi/WebApiPath.h"
#include "foundation/webapi/WebReply.h"
#include "platform/Utf.h"

namespace {

// The upload test's answers with a meaning of their own.
constexpr int kTestAnswer18 = 18;
constexpr int kTestAnswerLogOnly = 19;

// A finding of kind 1 may appear at most once, and any finding of kind 2 ends the check; neither
// case sends the log or a report.
constexpr int kKindMatched = 1;
constexpr int kKindRefused = 2;

// The report of the first finding: the common fields, and for a finding of kind 1
// what the library knows of the matched work.
void AddReportFields(CFormMap& form, const FilterResult& result, const FilterResultEntry& first,
                     const std::u16string& localPath, int64_t fileNo) {
  AddFileNoField(form, fileNo);
  AddFileKindField(form, first.kind);
  form.AddW(u"cmc_hash", FilterText(first.cmcHash));
  form.AddW(u"m1_hash", FilterText(first.m1Hash));
  int error = 0;
  // The m10_hash is the CMD5 file hash of the local file, opened by its UTF-8 path.
  form.Add("m10_hash", CMD5::FileHash(platform::Utf16ToUtf8(localPath), error));
  form.AddW(u"filtering_key", FilterText(result.filteringKey));
  // Other kinds send the common fields alone.
  if (first.kind == kKindMatched) AddMatchedWorkFields(form, result, first);
}

// Any other result text, including an empty one, counts as allowed.
bool SaysRefused(const std::string& result) { return result == "2" || result == "3" || result == "4"; }

}  // namespace

void AddFileNoField(CFormMap& form, int64_t fileNo) { form.Add("file_no", std::to_string(fileNo)); }

void AddFileKindField(CFormMap& form, int kind) { form.Add("nFileGubun", std::to_string(kind)); }

int CheckUploadCopySift(const UploadSiftContext& context, const std::u16string& localPath,
                        const std::u16string& userId, int64_t fileNo) {
  FilterResult result{};
  // Declared right after the record, so the record is freed on every return below, only after the
  // log text and finding texts have been read.
  FilterResultRelease release(context.library, result);
  // The library gets the file number cut to 32 bits; the log and the report carry the full value.
  const int answer = context.library.UploadTest(localPath, userId, static_cast<uint32_t>(fileNo), result);
  // This includes kFilterNotBound, when no test ran.
  if (answer < 0) return UPLOAD_SIFT_TEST_FAILED;
  if (answer == kTestAnswer18) return UPLOAD_SIFT_TEST_18;
  if (answer == kTestAnswerLogOnly) {
    SendTalqLog(context.settings, context.cancel, fileNo, result.logText);
    return UPLOAD_SIFT_TEST_19;
  }

  const auto findings = FilterFindings(result);
  const auto hasKind = [](int kind) { return [kind](const FilterResultEntry& entry) { return entry.kind == kind; }; };
  // Counted before kind 2 is looked at: findings of kinds 1, 2, 1 give UPLOAD_SIFT_SEVERAL_KIND_1,
  // not UPLOAD_SIFT_KIND_2.
  if (std::count_if(findings.begin(), findings.end(), hasKind(kKindMatched)) > 1) return UPLOAD_SIFT_SEVERAL_KIND_1;
  if (std::any_of(findings.begin(), findings.end(), hasKind(kKindRefused))) return UPLOAD_SIFT_KIND_2;

  // Reached with at most one finding of kind 1 and none of kind 2; the log goes out whether or not
  // anything was found.
  SendTalqLog(context.settings, context.cancel, fileNo, result.logText);
  // Nothing found: there is nothing to report.
  if (findings.empty()) return UPLOAD_SIFT_ALLOWED;

  CFormMap form;
  // Only the first finding is reported, whatever its kind.
  AddReportFields(form, result, findings.front(), localPath, fileNo);
  std::string reply;
  // A failed request leaves the reply empty, which is no JSON.
  HttpsPostRequest(context.settings, WebApiScriptPath("/upload_copysift.php"), form.BuildQuery(), reply,
                   context.cancel);
  Json::Value root;
  if (!ParseWebReply(reply, root)) return UPLOAD_SIFT_BAD_REPLY;
  // Example: a result of "3" gives UPLOAD_SIFT_REFUSED (5); "1" gives UPLOAD_SIFT_ALLOWED (1).
  return SaysRefused(ReplyText(root, "result")) ? UPLOAD_SIFT_REFUSED : UPLOAD_SIFT_ALLOWED;
}
