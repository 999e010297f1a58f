/*
 * Loads the content-filter library once per process with dlopen, checks that each expected export
 * pair is there, binds the six exports it calls and forwards calls to them. Load keeps its first
 * answer under the mutex and returns it on every later call. Only a full bind sets bound_, which
 * each call checks first, and it is set after SetLibFolderW has been given the folder. Initialize
 * keeps the token, which SeparateReport later passes back. ProcessFilterLibrary gives the
 * process's one instance, and InitContentFilter loads it and initializes it from the configuration
 * file.
 */
#include "foundation/filter/FilterLibrary.h"

#include <dlfcn.h>

#include "platform/storage/ConfigFile.h"
#include "platform/Folders.h"
#include "platform/Utf.h"

namespace {

// The exports, in the order they are checked; both members of a pair must be there.
struct ExportPair {
  const char* first;
  const char* second;
  int missingAnswer;
};
// The first incomplete pair in this order decides the answer: a library without InitW returns -21
// even if later pairs are missing too.
constexpr ExportPair kExportPairs[] = {
    {"SetLibFolderA", "SetLibFolderW", -20},
    {"InitA", "InitW", -21},
    {"GetFileHashA", "GetFileHashW", -22},
    {"UploadTestA", "UploadTestW", -23},
    {"DownloadTestA", "DownloadTestW", -24},
    {"PayReportA", "PayReportW", -25},
    {"FreeResultA", "FreeResultW", -26},
    {"IsZipFileA", "IsZipFileW", -27},
    {"SeparateReportA", "SeparateReportW", -28},
    {"SetZipDlgAllOff", "SetZipDlgOnlyPwd", -29},
};

template <typename Function>
Function Symbol(void* handle, const char* name) {
  // Null for an absent name; Bind tests presence before it calls this.
  return reinterpret_cast<Function>(dlsym(handle, name));
}

std::string WithTrailingSlash(std::string folder) {
  // An empty text becomes "/".
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

}  // namespace

CFilterLibrary::~CFilterLibrary() {
  if (handle_) dlclose(handle_);
}

int CFilterLibrary::Load(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A later Load returns the first answer, whatever folder it is given.
  if (loadTried_) return loadResult_;
  loadTried_ = true;

  const std::string base = WithTrailingSlash(folder.empty() ? platform::ProgramFolder() : folder);
  // Always a path with a "/": the loader never searches its own list of folders.
  for (const std::string& path : {base + kFilterLibrarySubfolder + "/" + kFilterLibraryFileName,
                                  base + kFilterLibraryFileName}) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_) break;
    const char* error = dlerror();
    // Only the last failure is kept; when dlerror has no text, the path itself is recorded.
    loadError_ = error ? error : path;
  }
  if (!handle_) return loadResult_ = kFilterLibraryNotFound;
  // Once one of the paths has loaded, the message is cleared.
  loadError_.clear();

  // A library that lacks an export stays loaded, as the first answer says, but unbound.
  loadResult_ = Bind();
  if (loadResult_ != kFilterLoaded) return loadResult_;
  const std::u16string wideFolder = platform::Utf8ToUtf16(base);
  // The folder goes in UTF-16 with its trailing slash, and its answer is ignored. bound_ is stored
  // afterwards, so no other thread can reach an export before the library has its folder.
  exports_.setLibFolder(wideFolder.c_str());
  bound_.store(true, std::memory_order_release);
  return loadResult_;
}

int CFilterLibrary::Bind() {
  for (const ExportPair& pair : kExportPairs) {
    // dlsym is called here only to test presence; just six of the W exports are kept.
    if (!dlsym(handle_, pair.first) || !dlsym(handle_, pair.second)) return pair.missingAnswer;
  }
  exports_.setLibFolder = Symbol<FilterSetLibFolderW>(handle_, "SetLibFolderW");
  exports_.init = Symbol<FilterInitW>(handle_, "InitW");
  exports_.uploadTest = Symbol<FilterUploadTestW>(handle_, "UploadTestW");
  exports_.downloadTest = Symbol<FilterDownloadTestW>(handle_, "DownloadTestW");
  exports_.separateReport = Symbol<FilterSeparateReportW>(handle_, "SeparateReportW");
  exports_.freeResult = Symbol<FilterFreeResultW>(handle_, "FreeResultW");
  return kFilterLoaded;
}

std::string CFilterLibrary::LoadError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loadError_;
}

int CFilterLibrary::Initialize(std::u16string_view token, std::u16string_view key) {
  if (!IsBound()) return kFilterNotBound;
  std::lock_guard<std::mutex> lock(mutex_);
  // The token is kept under the mutex for SeparateReport.
  token_.assign(token);
  const std::u16string keyText(key);
  return exports_.init(token_.c_str(), keyText.c_str(), 0);
}

int CFilterLibrary::UploadTest(const std::u16string& path, const std::u16string& userId, uint32_t fileNo,
                               FilterResult& result) const {
  if (!IsBound()) return kFilterNotBound;
  return exports_.uploadTest(path.c_str(), userId.c_str(), fileNo, u"", &result);
}

int CFilterLibrary::DownloadTest(const std::u16string& filterHash, const std::u16string& m1Hash,
                                 const std::u16string& path, uint64_t size, const std::u16string& userId,
                                 uint32_t boardNo, const std::u16string& title, FilterResult& result) const {
  if (!IsBound()) return kFilterNotBound;
  // The 64-bit size goes as two 32-bit halves: 0x100000005 gives low 5 and high 1.
  return exports_.downloadTest(filterHash.c_str(), m1Hash.c_str(), path.c_str(), static_cast<uint32_t>(size),
                               static_cast<uint32_t>(size >> 32), userId.c_str(), boardNo, title.c_str(), &result);
}

int CFilterLibrary::SeparateReport(const FilterResult& result, const FilterResultEntry& entry,
                                   const std::u16string& userId) const {
  if (!IsBound()) return kFilterNotBound;
  std::u16string token;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The token is copied under the lock, so the call itself runs without holding it.
    token = token_;
  }
  return exports_.separateReport(result.handle, 0, entry.rightContentId, entry.price, userId.c_str(), token.c_str(),
                                 result.separateReport[0], result.separateReport[1]);
}

void CFilterLibrary::FreeResult(FilterResult& result) const {
  if (IsBound()) exports_.freeResult(&result);
  // The record is zeroed even when unbound, so its handle reads 0 afterwards.
  result = FilterResult{};
}

CFilterLibrary& ProcessFilterLibrary() {
  // Never destroyed: a filtering queue may still be ending while the process exits.
  static CFilterLibrary* const library = new CFilterLibrary();
  return *library;
}

int LoadFilterLibrary(const std::string& folder) { return ProcessFilterLibrary().Load(folder); }

bool InitContentFilter(CFilterLibrary& library, const std::string& folder, const platform::ConfigFile& config) {
  // False when the library is missing, lacks an export, or InitW answers non-zero.
  if (library.Load(folder) != kFilterLoaded) return false;
  const std::u16string token = platform::Utf8ToUtf16(config.Get(kFilterTokenConfigKey));
  const std::u16string key = platform::Utf8ToUtf16(config.Get(kFilterKeyConfigKey));
  return library.Initialize(token, key) == 0;
}

bool InitContentFilter() {
  const auto config = platform::LoadClientConfig();
  // Without a configuration there is no filter; the empty folder makes Load use the program
  // folder.
  return config && InitContentFilter(ProcessFilterLibrary(), std::string(), *config);
}
