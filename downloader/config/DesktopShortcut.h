// The desktop shortcut of the download program: a link entry "vellicore.desktop" on
// the user's desktop that opens the service's home page with the program's icon.
#pragma once

#include <string>

namespace desktop_shortcut {

inline constexpr char kFileName[] = "vellicore.desktop";

// The shortcut's path on the desktop (platform::DesktopFolder()).
std::string ShortcutPath();

// The entry's text; empty when a value would break a line of the entry.
std::string EntryText(const std::string& homePageUrl, const std::string& iconPath);

// Writes the entry under a temporary name and renames it into place (mode 0755).
bool Create(const std::string& homePageUrl, const std::string& iconPath);

// Deletes the shortcut file, and only it.
bool Remove();

}  // namespace desktop_shortcut
