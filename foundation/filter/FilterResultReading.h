// Reading what a content-filter test filled, shared by the upload and the download
// check: the record goes back to the library on every way out of a check, its
// findings are never read past their count, and the report fields that describe a
// matched work are the same in both reports.
#pragma once

#include <span>
#include <string_view>

#include "foundation/MapEx.h"
#include "foundation/filter/FilterLibrary.h"

// Hands the record back to the library when the check ends, after everything it
// points to has been read.
class FilterResultRelease {
 public:
  FilterResultRelease(const CFilterLibrary& library, FilterResult& result) : library_(library), result_(result) {}
  ~FilterResultRelease() { library_.FreeResult(result_); }
  FilterResultRelease(const FilterResultRelease&) = delete;
  FilterResultRelease& operator=(const FilterResultRelease&) = delete;

 private:
  const CFilterLibrary& library_;
  FilterResult& result_;
};

// A library text; empty for none.
inline std::u16string_view FilterText(const char16_t* text) {
  return text ? std::u16string_view(text) : std::u16string_view();
}

// The findings of a filled record; none when the count is not positive or the list is
// missing, so a malformed record is never read past its end.
inline std::span<const FilterResultEntry> FilterFindings(const FilterResult& result) {
  if (result.entryCount <= 0 || !result.entries) return {};
  return {result.entries, static_cast<size_t>(result.entryCount)};
}

// nResultCode and the video_* fields of a report: what the library knows of the
// work a finding matched. The price of the stream and of the download is one field.
void AddMatchedWorkFields(CFormMap& form, const FilterResult& result, const FilterResultEntry& finding);
