// Where a listed file lands on disk and how a file is known in the list. Names
// come from the web API, so each part is checked before it becomes a path: nothing
// may reach outside the download folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "<file_hash>_<file_size>": two entries with the same key are the same file.
std::u16string MakeDuplicateKey(std::u16string_view fileHash, int64_t fileSize);

// Whether `name` can be one file name: not empty, not "." or "..", no "/", "\" or NUL.
bool IsSafeFileName(std::u16string_view name);

struct LocalTarget {
  std::string path;                // folder/relative folder/file name
  std::u16string relativeFolder;   // "/"-separated, no leading "/"
};

// The local path of a list entry: `folder` + its file_path (one leading "/" removed)
// + its file_name, joined with "/". False for an absolute file_path, one with a "."
// or ".." part or a NUL, and for an unsafe file name.
bool BuildLocalTarget(const std::string& folder, std::u16string_view filePath, std::u16string_view fileName,
                      LocalTarget& target);

// The folder a first download goes to: "vellicore다운로드" on the desktop.
std::string DefaultDownloadFolder();
