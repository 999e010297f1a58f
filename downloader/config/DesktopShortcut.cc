/*
 * Builds the text of a link entry and writes it onto the desktop through a temporary file, or
 * removes that one file.
 */
#include "downloader/config/DesktopShortcut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/Folders.h"

namespace desktop_shortcut {

std::string ShortcutPath() { return platform::DesktopFolder() + "/" + kFileName; }

std::string EntryText(const std::string& homePageUrl, const std::string& iconPath) {
  // A line break or other control character inside a value would add lines of its own.
  const auto unsafe = [](const std::string& value) {
    // Bytes below 0x20 include CR and LF. Any such value makes EntryText empty, and Create then
    // fails before touching the disk.
    return std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  };
  if (homePageUrl.empty() || unsafe(homePageUrl) || unsafe(iconPath)) return {};
  return "[Desktop Entry]\nType=Link\nName=vellicore\nURL=" + homePageUrl + "\nIcon=" + iconPath + "\n";
}

bool Create(const std::string& homePageUrl, const std::string& iconPath) {
  const std::string text = EntryText(homePageUrl, iconPath);
  if (text.empty()) return false;
  const std::string target = ShortcutPath();
  std::string temporary = target + ".XXXXXX";
  // mkstemp fills in the XXXXXX and creates the file next to the target, so the later rename stays
  // within one file system.
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  bool written = fchmod(fd, 0755) == 0;
  // write may write less than asked. The loop continues from the last byte written and gives up on
  // an error or a zero return.
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) written = false;
    if (n > 0) done += size_t(n);
  }
  // The data is flushed and the descriptor closed before rename, so the shortcut appears whole or
  // not at all. Any failure removes the temporary file.
  written = fsync(fd) == 0 && written;
  written = close(fd) == 0 && written;
  if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool Remove() { return unlink(ShortcutPath().c_str()) == 0; }

}  // namespace desktop_shortcut
