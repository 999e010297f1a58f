// The binary interface of the outside content-filter library: the records its tests
// fill, the signatures of the exports the clients call, and where the library and its
// configuration values are found. Texts are UTF-16 (char16_t) and NUL-terminated;
// records have the platform's natural layout. The library owns every text and entry a
// record points to until FreeResultW is given that record.
#pragma once

#include <cstdint>

// File name of the library, looked for in <program folder>/engwapi/, then in the
// program folder itself.
inline constexpr char kFilterLibraryFileName[] = "engwfpapi.so";
inline constexpr char kFilterLibrarySubfolder[] = "engwapi";

// Keys of the library's access token (25 characters) and key (16 hexadecimal digits)
// in the clients' configuration file.
inline constexpr char kFilterTokenConfigKey[] = "filter_token";
inline constexpr char kFilterKeyConfigKey[] = "filter_key";

extern "C" {

// One finding of a test: a known work the file matched.
struct FilterResultEntry {
  const char16_t* cmcHash;
  const char16_t* m1Hash;
  int32_t reserved2;
  int32_t kind;  // 1, 2, ...: how the file matched; the service gives the meaning
  int32_t reserved4[3];
  int32_t rightId;
  const char16_t* rightName;
  const char16_t* rightContentId;
  const char16_t* title;
  const char16_t* channel;
  const char16_t* onAirDate;
  int32_t grade;
  int32_t price;
  int32_t priceSt;  // reported as both the streaming and the download price
  uint32_t videoId;
  int32_t reserved17;
};

// What an upload or download test found. The caller zero-fills it before the test.
struct FilterResult {
  intptr_t handle;  // the library's name of this result; 0 when nothing was filled
  int32_t reserved1[2];
  int32_t resultCode;
  int32_t reserved4[2];
  int32_t entryCount;
  int32_t reserved7;
  const char16_t* filteringKey;
  const char16_t* logText;  // for the service's copy-filter log
  intptr_t separateReport[2];  // handed back to SeparateReportW
  const FilterResultEntry* entries;  // entryCount of them
};

using FilterSetLibFolderW = int (*)(const char16_t* folder);
using FilterInitW = int (*)(const char16_t* token, const char16_t* key, int32_t flags);
using FilterGetFileHashW = int (*)(const char16_t* path, char16_t* hash, int32_t hashChars);
using FilterUploadTestW = int (*)(const char16_t* path, const char16_t* userId, uint32_t fileNo,
                                  const char16_t* reserved, FilterResult* result);
using FilterDownloadTestW = int (*)(const char16_t* filterHash, const char16_t* m1Hash, const char16_t* path,
                                    uint32_t sizeLow, uint32_t sizeHigh, const char16_t* userId, uint32_t boardNo,
                                    const char16_t* title, FilterResult* result);
using FilterPayReportW = int (*)(const char16_t* filterHash, const char16_t* userId, uint32_t boardNo, int32_t price);
using FilterSeparateReportW = int (*)(intptr_t handle, int32_t reserved, const char16_t* rightContentId,
                                      int32_t price, const char16_t* userId, const char16_t* token, intptr_t value1,
                                      intptr_t value2);
using FilterFreeResultW = void (*)(FilterResult* result);
using FilterIsZipFileW = int (*)(const char16_t* path);
using FilterSetZipDlg = void (*)(int32_t on);

}  // extern "C"
