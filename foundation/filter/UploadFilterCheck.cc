#include "foundation/filter/UploadFilterCheck.h"

#include <json/json.h>

#include <algorithm>
#include <span>
#include <string_view>

#include "foundation/filter/FilterLogReport.h"
#include "foundation/MD5.h"
#include "foundation/webapi/WebApiPath.h"
#include "foundation/webapi/WebReply.h"
#include "platform/Utf.h"

namespace {

// The upload test's answers with a meaning of their own.
constexpr int kTestAnswer18 = 18;
constexpr int kTestAnswerLogOnly = 19;

constexpr int kKindMatched = 1;
constexpr int kKindRefused = 2;

// Hands the record back to the library on every way out of the check, after
// everything it points to has been read.
class ResultRelease {
 public:
  ResultRelease(const CFilterLibrary& library, FilterResult& result) : library_(library), result_(result) {}
  ~ResultRelease() { library_.FreeResult(result_); }
  ResultRelease(const ResultRelease&) = delete;
  ResultRelease& operator=(const ResultRelease&) = delete;

 private:
  const CFilterLibrary& library_;
  FilterResult& result_;
};

std::u16string_view Text(const char16_t* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

// The findings of a filled record; none when the count is not positive or the list is
// missing, so a malformed record is never read past its end.
std::span<const FilterResultEntry> Findings(const FilterResult& result) {
  if (result.entryCount <= 0 || !result.entries) return {};
  return {result.entries, static_cast<size_t>(result.entryCount)};
}

// The report of the first finding: the common fields, and for a finding of kind 1
// what the library knows of the matched work.
void AddReportFields(CFormMap& form, const FilterResult& result, const FilterResultEntry& first,
                     const std::u16string& localPath, int64_t fileNo) {
  AddFileNoField(form, fileNo);
  AddFileKindField(form, first.kind);
  form.AddW(u"cmc_hash", Text(first.cmcHash));
  form.AddW(u"m1_hash", Text(first.m1Hash));
  int error = 0;
  form.Add("m10_hash", CMD5::FileHash(platform::Utf16ToUtf8(localPath), error));
  form.AddW(u"filtering_key", Text(result.filteringKey));
  if (first.kind != kKindMatched) return;

  form.Add("nResultCode", std::to_string(result.resultCode));
  form.Add("video_id", std::to_string(first.videoId));
  form.AddW(u"video_title", Text(first.title));
  form.AddW(u"video_cha", Text(first.channel));
  form.Add("video_price", std::to_string(first.price));
  form.Add("video_priceSt", std::to_string(first.priceSt));
  form.Add("video_priceDn", std::to_string(first.priceSt));
  form.Add("video_osp_jibun", "0");
  form.Add("video_right_id", std::to_string(first.rightId));
  form.AddW(u"video_right_name", Text(first.rightName));
  form.AddW(u"video_right_content_id", Text(first.rightContentId));
  form.Add("video_kfpa_content_id", "0");
  form.Add("video_kfpa_seq_no", "0");
  form.AddW(u"video_onair_date", Text(first.onAirDate));
  form.Add("video_osp_etc", "0");
  form.Add("video_grade", std::to_string(first.grade));
}

bool SaysRefused(const std::string& result) { return result == "2" || result == "3" || result == "4"; }

}  // namespace

void AddFileNoField(CFormMap& form, int64_t fileNo) { form.Add("file_no", std::to_string(fileNo)); }

void AddFileKindField(CFormMap& form, int kind) { form.Add("nFileGubun", std::to_string(kind)); }

int CheckUploadCopySift(const UploadSiftContext& context, const std::u16string& localPath,
                        const std::u16string& userId, int64_t fileNo) {
  FilterResult result{};
  ResultRelease release(context.library, result);
  const int answer = context.library.UploadTest(localPath, userId, static_cast<uint32_t>(fileNo), result);
  if (answer < 0) return UPLOAD_SIFT_TEST_FAILED;
  if (answer == kTestAnswer18) return UPLOAD_SIFT_TEST_18;
  if (answer == kTestAnswerLogOnly) {
    SendTalqLog(context.settings, context.cancel, fileNo, result.logText);
    return UPLOAD_SIFT_TEST_19;
  }

  const auto findings = Findings(result);
  const auto hasKind = [](int kind) { return [kind](const FilterResultEntry& entry) { return entry.kind == kind; }; };
  if (std::count_if(findings.begin(), findings.end(), hasKind(kKindMatched)) > 1) return UPLOAD_SIFT_SEVERAL_KIND_1;
  if (std::any_of(findings.begin(), findings.end(), hasKind(kKindRefused))) return UPLOAD_SIFT_KIND_2;

  SendTalqLog(context.settings, context.cancel, fileNo, result.logText);
  // Nothing found: there is nothing to report.
  if (findings.empty()) return UPLOAD_SIFT_ALLOWED;

  CFormMap form;
  AddReportFields(form, result, findings.front(), localPath, fileNo);
  std::string reply;
  // A failed request leaves the reply empty, which is no JSON.
  HttpsPostRequest(context.settings, WebApiScriptPath("/upload_copysift.php"), form.BuildQuery(), reply,
                   context.cancel);
  Json::Value root;
  if (!ParseWebReply(reply, root)) return UPLOAD_SIFT_BAD_REPLY;
  return SaysRefused(ReplyText(root, "result")) ? UPLOAD_SIFT_REFUSED : UPLOAD_SIFT_ALLOWED;
}
