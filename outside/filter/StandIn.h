// The behaviour of the content-filter stand-in behind its exports. The library
// accepts the token and key of the clients' configuration file, answers its tests
// from the rules file beside it (FilterRules.h) and, while that file is there, writes
// one line per call to filter-calls.log beside it (fields joined by tabs; never the
// token or the key), so tests can see every call and every release.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/filter/ContentFilterApi.h"
#include "outside/filter/ResultStore.h"

namespace filter_stand_in {

// Answers of the stand-in's own failures.
inline constexpr int kNotConfigured = -1;  // no usable token and key in the configuration
inline constexpr int kWrongCredentials = -2;
inline constexpr int kFileUnreadable = -5;
inline constexpr int kNotInitialised = -3;
inline constexpr int kNoRecord = -4;

class StandIn {
 public:
  static StandIn& Instance();

  int SetLibFolder(std::u16string_view folder);
  int Init(std::u16string_view token, std::u16string_view key);
  int UploadTest(std::u16string_view path, std::u16string_view userId, uint32_t fileNo, std::u16string_view reserved,
                 FilterResult* result);
  int DownloadTest(std::u16string_view filterHash, std::u16string_view m1Hash, std::u16string_view path,
                   uint32_t sizeLow, uint32_t sizeHigh, std::u16string_view userId, uint32_t boardNo,
                   std::u16string_view title, FilterResult* result);
  int SeparateReport(intptr_t handle, int32_t reserved, std::u16string_view rightContentId, int32_t price,
                     std::u16string_view userId, std::u16string_view token, intptr_t value1, intptr_t value2);
  int PayReport(std::u16string_view filterHash, std::u16string_view userId, uint32_t boardNo, int32_t price);
  void FreeResult(FilterResult* result);
  int IsZipFile(std::u16string_view path);
  void SetZipDialog(const char* which, int32_t on);

 private:
  StandIn();

  std::string RulesText() const;
  void Journal(std::initializer_list<std::string_view> fields);
  // Fills `result` from the verdict of `listName` for `path` and answers the test.
  int Test(const char* listName, std::u16string_view path, bool needsFile, FilterResult& result, intptr_t& handle);

  const std::string folder_;  // the folder of the library file itself
  ResultStore results_;
  std::mutex mutex_;
  bool initialised_ = false;
  std::u16string token_;
};

}  // namespace filter_stand_in
