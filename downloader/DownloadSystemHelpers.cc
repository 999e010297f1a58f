/*
 * Wraps POSIX stat and unlink so every failure becomes false or 0 rather than an error. It also
 * formats a byte count for display and hands the two folder lookups straight to the platform
 * layer.
 */
#include "downloader/DownloadSystemHelpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/Folders.h"
#include "platform/Utf.h"

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

int64_t GetFileSizeByPath(const std::string& path) {
  struct stat st {};
  // A directory or other non-regular entry reports 0, just as a missing path does.
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}

bool RemoveFileQuiet(const std::string& path) { return !path.empty() && unlink(path.c_str()) == 0; }

std::u16string FormatSizeText(double size) {
  if (size <= 0) return u"0 B";
  struct Unit {
    double below;
    double divisor;
    const char* name;
  };
  // Each row gives the bound below which that unit is used, and its divisor. For example, 1500 is
  // under 1024000, so it shows as KB: 1500/1024 = 1.46, printed as "1 KB". 1,100,000 passes the KB
  // bound and shows as MB: 1.05, printed as "1 MB".
  static constexpr Unit kUnits[] = {
      {1024.0, 1.0, "B"},
      {1024000.0, 1024.0, "KB"},
      {1048576000.0, 1048576.0, "MB"},
      {1073741824000.0, 1073741824.0, "GB"},
  };
  const Unit* unit = nullptr;
  for (const Unit& candidate : kUnits) {
    if (size < candidate.below) {
      unit = &candidate;
      break;
    }
  }
  char text[64];
  if (unit) {
    std::snprintf(text, sizeof text, "%.0f %s", size / unit->divisor, unit->name);
  } else {
    // Anything from 1000 GiB up passes every bound in the table and is shown in TiB.
    std::snprintf(text, sizeof text, "%.0f %s", size / 1099511627776.0, "TB");
  }
  return platform::Utf8ToUtf16(text);
}

std::string GetUserProfileFolder() { return platform::HomeFolder(); }

std::string GetDesktopFolder() { return platform::DesktopFolder(); }
