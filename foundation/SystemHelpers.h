// Small helpers the client programs share: making a folder tree, texts for the
// progress lists (extension, byte sizes, remaining time), the program's own
// folder and file name, and UTF-8 to UTF-16 conversion of web-API texts.
// All of them are re-entrant.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Makes `path` and any missing parents (like mkdir -p; a trailing "/" is fine).
// True when the folder exists afterwards; false when a file of that name (or of a
// parent's name) is in the way or the folder cannot be made.
bool CreateDirectoryTree(const std::string& path);

// The extension of the path's file name in upper case without its dot:
// "a.tar.gz" gives "GZ"; a name without a dot gives an empty text. A dot in a
// folder name does not count ("/" and "\" both end a folder name).
std::u16string GetFileExtension(std::u16string_view path);
std::u16string GetFileExtension(std::string_view utf8Path);

// A byte count as the file manager shows it: "532 bytes", "1.30 KB", "22.9 KB",
// "100 KB", "2.28 MB" (three significant digits, truncated, powers of 1024; a
// value of 1000 or more of a unit is shown in the next one, "0.97 MB").
// A negative count gives "0 bytes". Locale-independent.
std::u16string FormatShellByteSize(int64_t bytes);

// The progress lists' size text: "512B", "1.5KB", "1.0MB" (one decimal from KB on;
// a unit starts at 1000 of the one below it), "0 B" for zero or less. Also hands
// back the number and the unit separately.
std::u16string FormatByteSize(std::u16string& number, std::u16string& unit, double size);

// The time left at `rate` bytes per second as "HH:MM:SS"; the hours may take more
// than two digits. "00:00:00" when nothing is done yet, the rate is not positive,
// or the transfer is already complete.
std::u16string FormatRemainingTime(double rate, int64_t total, int64_t done);

// The running program's folder (ending in "/") and file name. False, with both
// emptied, when the executable's path cannot be read.
bool SplitModulePath(std::string& folder, std::string& fileName);

// UTF-8 to UTF-16; invalid sequences become U+FFFD; the result ends before the
// first NUL character.
std::u16string Utf8ToWide(std::string_view utf8);
