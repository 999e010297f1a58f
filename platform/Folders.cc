/*
 * Resolves the suite's folders from environment overrides, XDG variables and the password
 * database, and strips trailing slashes from the results. It also parses user-dirs.dirs text and
 * /proc/self/mounts text. Each call reads the environment and files afresh, and nothing is cached.
 */
#include "platform/Folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and an empty one both yield an empty string, which callers take as "use the
  // default".
  return value ? std::string(value) : std::string();
}

std::string TrimTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A missing or unreadable file yields empty text, which the parsers treat as having no entries.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Undoes the octal escapes (\040 for a space) of /proc/self/mounts.
std::string UnescapeMountField(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // The escape is decoded only when all three following characters exist and are octal digits.
    // For example, "/mnt/my\040disk" becomes "/mnt/my disk", while a backslash followed by
    // anything else is copied literally.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      bool octal = digits.size() == 3;
      for (char c : digits) octal = octal && c >= '0' && c <= '7';
      if (octal) {
        out.push_back(static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

}  // namespace

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return TrimTrailingSlash(home);
  // When $HOME is unset or empty, the password entry of the real user ID is used, and "/" is the
  // last resort.
  if (const passwd* pw = getpwuid(getuid())) return TrimTrailingSlash(pw->pw_dir);
  return "/";
}

std::string CommonAppDataFolder() {
  const std::string value = Env("VELLICORE_COMMON_APPDATA");
  return value.empty() ? "/var/lib/vellicore" : TrimTrailingSlash(value);
}

std::string ProgramFilesFolder() {
  const std::string value = Env("VELLICORE_PROGRAM_FILES");
  return value.empty() ? "/opt/vellicore" : TrimTrailingSlash(value);
}

std::string ExecutablePath() {
  char buffer[4096];
  // readlink writes no terminator, so the string is built from the returned length; zero or an
  // error gives an empty path.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

std::string ProgramFolder() {
  const std::string value = Env("VELLICORE_PROGRAM_DIR");
  if (!value.empty()) return TrimTrailingSlash(value);
  const std::string exe = ExecutablePath();
  const size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return ".";
  // An executable directly under "/" yields "/" rather than an empty string, and a path with no
  // slash yields ".".
  return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string RuntimeFolder() {
  const std::string value = Env("VELLICORE_RUNTIME_DIR");
  if (!value.empty()) return TrimTrailingSlash(value);
  const std::string xdg = Env("XDG_RUNTIME_DIR");
  if (!xdg.empty()) return TrimTrailingSlash(xdg) + "/vellicore";
  // The last resort is per user by numeric uid, for example /tmp/vellicore-1000 for uid 1000.
  return "/tmp/vellicore-" + std::to_string(getuid());
}

std::string ConfigFolder() {
  const std::string value = Env("VELLICORE_CONFIG_DIR");
  if (!value.empty()) return TrimTrailingSlash(value);
  const std::string xdg = Env("XDG_CONFIG_HOME");
  if (!xdg.empty()) return TrimTrailingSlash(xdg) + "/vellicore";
  return HomeFolder() + "/.config/vellicore";
}

// Scans line by line for XDG_<key>_DIR="..." after any leading blanks. The first quoted value that
// starts with $HOME or "/" is returned, and other matching lines are passed over. For example,
// XDG_DESKTOP_DIR="$HOME/Desk" with home /h gives /h/Desk.
std::string ParseUserDirsValue(std::string_view text, std::string_view key, const std::string& home) {
  const std::string wanted = "XDG_" + std::string(key) + "_DIR=";
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.substr(0, wanted.size()) != wanted) continue;
    std::string_view value = line.substr(wanted.size());
    // Only quoted values count; an unquoted value, or one with no closing quote, is skipped.
    if (value.size() < 2 || value.front() != '"') continue;
    const size_t close = value.find('"', 1);
    if (close == std::string_view::npos) continue;
    value = value.substr(1, close - 1);
    if (value.substr(0, 5) == "$HOME") return home + std::string(value.substr(5));
    if (!value.empty() && value.front() == '/') return TrimTrailingSlash(std::string(value));
  }
  return std::string();
}

std::string UserDirectory(std::string_view key, std::string_view fallback) {
  const std::string home = HomeFolder();
  std::string configHome = Env("XDG_CONFIG_HOME");
  if (configHome.empty()) configHome = home + "/.config";
  // The file comes from XDG_CONFIG_HOME or $HOME/.config, whatever VELLICORE_CONFIG_DIR says, and
  // a missing key falls back to home plus `fallback`.
  const std::string value = ParseUserDirsValue(ReadFile(configHome + "/user-dirs.dirs"), key, home);
  if (!value.empty()) return TrimTrailingSlash(value);
  return home + "/" + std::string(fallback);
}

std::string DesktopFolder() {
  const std::string value = Env("VELLICORE_DESKTOP_DIR");
  if (!value.empty()) return TrimTrailingSlash(value);
  return UserDirectory("DESKTOP", "Desktop");
}

// The first field of each line is the device and the second is the mount point. Only devices
// starting with "/" count, and a mount point already listed is not added again, so the first order
// is kept. For example, "/dev/sda1 / ext4" and "proc /proc proc" give just "/".
std::vector<std::string> ParseMountPoints(std::string_view mountsText) {
  std::vector<std::string> points;
  size_t pos = 0;
  while (pos < mountsText.size()) {
    size_t end = mountsText.find('\n', pos);
    if (end == std::string_view::npos) end = mountsText.size();
    const std::string_view line = mountsText.substr(pos, end - pos);
    pos = end + 1;
    const size_t firstSpace = line.find(' ');
    if (firstSpace == std::string_view::npos) continue;
    const size_t secondSpace = line.find(' ', firstSpace + 1);
    const std::string_view device = line.substr(0, firstSpace);
    // With no second space, secondSpace is npos, the computed length is huge, and substr takes the
    // rest of the line.
    const std::string_view point = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    if (device.empty() || device.front() != '/') continue;  // pseudo file systems
    std::string unescaped = UnescapeMountField(point);
    bool seen = false;
    for (const auto& p : points) seen = seen || p == unescaped;
    if (!seen) points.push_back(std::move(unescaped));
  }
  return points;
}

std::vector<std::string> MountPoints() { return ParseMountPoints(ReadFile("/proc/self/mounts")); }

}  // namespace platform
