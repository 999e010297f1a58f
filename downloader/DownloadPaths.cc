#include "downloader/DownloadPaths.h"

#include <vector>

#include "downloader/DownloadSystemHelpers.h"
#include "foundation/RelativePath.h"
#include "platform/Utf.h"

std::u16string MakeDuplicateKey(std::u16string_view fileHash, int64_t fileSize) {
  // Example: hash "ab" and size 1024 give "ab_1024".
  return std::u16string(fileHash) + u"_" + platform::Utf8ToUtf16(std::to_string(fileSize));
}

bool IsSafeFileName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  // The three-character view keeps the NUL, which a plain literal would end before.
  return name.find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string_view::npos;
}

bool BuildLocalTarget(const std::string& folder, std::u16string_view filePath, std::u16string_view fileName,
                      LocalTarget& target) {
  // Only one leading slash is dropped, so a path starting with two is still absolute and refused.
  if (!filePath.empty() && filePath.front() == u'/') filePath.remove_prefix(1);
  if (!IsSafeFileName(fileName)) return false;
  const std::string relative = platform::Utf16ToUtf8(filePath);
  std::vector<std::string> components;
  if (!SplitRelativePath(relative, components)) return false;
  std::string joined;
  if (!JoinUnderFolder(folder, relative, joined)) return false;
  std::string relativeFolder;
  // The relative folder is rebuilt from the split components joined by single slashes.
  for (const std::string& component : components) {
    if (!relativeFolder.empty()) relativeFolder.push_back('/');
    relativeFolder += component;
  }
  // A slash is added only when the joined folder does not already end in one.
  target.path = joined + (joined.empty() || joined.back() != '/' ? "/" : "") + platform::Utf16ToUtf8(fileName);
  target.relativeFolder = platform::Utf8ToUtf16(relativeFolder);
  return true;
}

std::string DefaultDownloadFolder() { return GetDesktopFolder() + "/vellicore다운로드"; }
