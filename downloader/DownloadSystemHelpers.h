// Small file and folder helpers of the download client: whether a file is there,
// its size, deleting it quietly, the speed text of the summary and the folders a
// new download folder is made in. None of them reports an error: a missing file
// reads as absent or 0 bytes.
#pragma once

#include <cstdint>
#include <string>

// Whether something exists at `path` (UTF-8).
bool FileExists(const std::string& path);
// The size of the file at `path`; 0 when it cannot be read.
int64_t GetFileSizeByPath(const std::string& path);
// Deletes the file; false on any failure.
bool RemoveFileQuiet(const std::string& path);

// A byte count with no decimals: "0 B", "1023 B", "2 KB", "1 MB" ... A unit starts at
// 1000 of the one below it (1000 KiB already shows as "1 MB").
std::u16string FormatSizeText(double size);

// The user's home folder, where the Windows client looked for a profile.
std::string GetUserProfileFolder();
// The user's desktop folder.
std::string GetDesktopFolder();
