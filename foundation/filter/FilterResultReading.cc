/*
 * Writes the fields that describe a matched work into a report form, from a filled record and one
 * of its findings.
 */
#include "foundation/filter/FilterResultReading.h"

#include <string>

void AddMatchedWorkFields(CFormMap& form, const FilterResult& result, const FilterResultEntry& finding) {
  form.Add("nResultCode", std::to_string(result.resultCode));
  form.Add("video_id", std::to_string(finding.videoId));
  // Missing library texts (null pointers) go out as empty values through FilterText, so no null
  // pointer is read.
  form.AddW(u"video_title", FilterText(finding.title));
  form.AddW(u"video_cha", FilterText(finding.channel));
  form.Add("video_price", std::to_string(finding.price));
  form.Add("video_priceSt", std::to_string(finding.priceSt));
  form.Add("video_priceDn", std::to_string(finding.priceSt));
  // Fields with no source in the finding are sent as the fixed text "0".
  form.Add("video_osp_jibun", "0");
  form.Add("video_right_id", std::to_string(finding.rightId));
  form.AddW(u"video_right_name", FilterText(finding.rightName));
  form.AddW(u"video_right_content_id", FilterText(finding.rightContentId));
  form.Add("video_kfpa_content_id", "0");
  form.Add("video_kfpa_seq_no", "0");
  form.AddW(u"video_onair_date", FilterText(finding.onAirDate));
  form.Add("video_osp_etc", "0");
  form.Add("video_grade", std::to_string(finding.grade));
}
