// The clients' binding of the outside content-filter library: finds it in the program
// folder, binds its exports, initialises it with the token and key of the clients'
// configuration file, and guards every call so that a library that is missing or
// incompletely bound is never called.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/filter/ContentFilterApi.h"

namespace platform {
class ConfigFile;
}

// Answers of Load.
inline constexpr int kFilterLoaded = 0;
inline constexpr int kFilterLibraryNotFound = -10;
// -20 .. -29: an export pair with a missing member, in binding order (see Load).
// Answer of the test calls when the library is not bound; no call was made.
inline constexpr int kFilterNotBound = -1;

class CFilterLibrary {
 public:
  CFilterLibrary() = default;
  ~CFilterLibrary();
  CFilterLibrary(const CFilterLibrary&) = delete;
  CFilterLibrary& operator=(const CFilterLibrary&) = delete;

  // Loads <folder>/engwapi/engwfpapi.so, else <folder>/engwfpapi.so (folder in UTF-8;
  // empty: the program folder), binds the A and W forms of each export and hands the
  // folder to SetLibFolderW. Answers 0, kFilterLibraryNotFound, or for the first pair
  // with a missing member: SetLibFolder -20, Init -21, GetFileHash -22, UploadTest -23,
  // DownloadTest -24, PayReport -25, FreeResult -26, IsZipFile -27, SeparateReport -28,
  // SetZipDlgAllOff/SetZipDlgOnlyPwd -29. Only the first call loads; every later call
  // answers what the first one did, so a failed binding is never taken for success.
  int Load(const std::string& folder);

  // InitW(token, key, 0) on a bound library: 0 when it is ready, else the library's
  // answer (kFilterNotBound when not bound). The token is kept for SeparateReport.
  int Initialize(std::u16string_view token, std::u16string_view key);

  bool IsBound() const { return bound_.load(std::memory_order_acquire); }
  // Why the last Load could not open a file (the loader's text); empty after success.
  std::string LoadError() const;

  // The library's calls; kFilterNotBound without a call when the library is not bound.
  int UploadTest(const std::u16string& path, const std::u16string& userId, uint32_t fileNo,
                 FilterResult& result) const;
  int DownloadTest(const std::u16string& filterHash, const std::u16string& m1Hash, const std::u16string& path,
                   uint64_t size, const std::u16string& userId, uint32_t boardNo, const std::u16string& title,
                   FilterResult& result) const;
  int SeparateReport(const FilterResult& result, const FilterResultEntry& entry, const std::u16string& userId) const;
  // Hands the record of a test call back to the library (once per call, whatever the
  // call answered) and zeroes it.
  void FreeResult(FilterResult& result) const;

 private:
  struct Exports {
    FilterSetLibFolderW setLibFolder = nullptr;
    FilterInitW init = nullptr;
    FilterUploadTestW uploadTest = nullptr;
    FilterDownloadTestW downloadTest = nullptr;
    FilterSeparateReportW separateReport = nullptr;
    FilterFreeResultW freeResult = nullptr;
  };

  int Bind();

  mutable std::mutex mutex_;
  bool loadTried_ = false;
  int loadResult_ = kFilterLibraryNotFound;
  std::string loadError_;
  void* handle_ = nullptr;
  Exports exports_;
  std::u16string token_;
  std::atomic<bool> bound_{false};
};

// The process's library, which the clients and their filtering queues share.
CFilterLibrary& ProcessFilterLibrary();

// Load on the process's library.
int LoadFilterLibrary(const std::string& folder);

// Loads the process's library from the program folder and initialises it with the
// token and key of the clients' configuration file. False when either fails (the
// clients then end: they cannot run without the library).
bool InitContentFilter();
// The same on `library`, from `folder`, with the values of `config`.
bool InitContentFilter(CFilterLibrary& library, const std::string& folder, const platform::ConfigFile& config);
