/*
 * Gathers the launcher's system-facing helpers: starting programs and opening files on the user's
 * desktop, path and extension checks, free space and mount points, the host's IPv4 address,
 * adapter address texts and random GUID text. Opening goes through OpenerCommand, which screens
 * the path. When running as root, the command is rewrapped to run as the foreground session's
 * user. Both adapter helpers use FirstQualifyingAdapter, so the MAC text and the UID come from the
 * same adapter.
 */
#include "launcher/LauncherSystemHelpers.h"

#include <arpa/inet.h>
#include <limits.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>

#include "launcher/handoff/DesktopSession.h"
#include "platform/Folders.h"
#include "platform/processes/DesktopOpener.h"
#include "platform/processes/Process.h"

namespace {

std::string_view FileName(std::string_view path) {
  const size_t slash = path.rfind('/');
  // Without a slash the whole path is the name.
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string FormatAddress(const std::vector<uint8_t>& address, const char* format) {
  std::string text;
  for (const uint8_t byte : address) {
    char digits[3];
    // Each byte formats to exactly two digits, which fill digits[3] with the NUL.
    std::snprintf(digits, sizeof digits, format, byte);
    text += digits;
  }
  return text;
}

}  // namespace

bool RunProgram(const std::vector<std::string>& argv, pid_t* processId) {
  // An empty vector or an empty program name is refused before any process is started.
  if (argv.empty() || argv.front().empty()) return false;
  const pid_t pid = platform::StartProcess(argv);
  if (pid <= 0) return false;
  if (processId) *processId = pid;
  return true;
}

std::string GetPathExtension(std::string_view path) {
  const std::string_view name = FileName(path);
  const size_t dot = name.rfind('.');
  // Taken after the last dot of the last component only, so "/a.b/c" has none and "x.tar.gz" gives
  // "gz"; a trailing dot gives an empty extension.
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

uint64_t QueryDriveFreeBytes(const std::string& path) {
  struct statvfs figures {};
  if (statvfs(path.c_str(), &figures) != 0) return 0;
  // f_bfree counts every free block, those reserved for root included; a failed statvfs also gives
  // 0.
  return static_cast<uint64_t>(figures.f_bfree) * figures.f_frsize;
}

std::vector<std::string> ListLocalDrives() {
  std::vector<std::string> drives = platform::MountPoints();
  // Files bind-mounted from a disk (a container's /etc/hosts) are no place for a folder.
  std::erase_if(drives, [](const std::string& point) {
    std::error_code error;
    return !std::filesystem::is_directory(point, error);
  });
  return drives;
}

bool IsMediaFileExtension(std::string_view path) {
  static constexpr std::string_view kMediaExtensions[] = {
      ".gom", ".avi", ".divx", ".asx", ".asf",  ".wmx",   ".wmv",  ".wvx", ".wm",  ".wmp", ".mpg",
      ".mpe", ".mpeg", ".dat", ".ifo", ".vob",  ".m1v",   ".m2v",  ".tp",  ".dmb", ".mp4", ".m4v",
      ".k3g", ".3gp", ".skm",  ".dmskm", ".lmp4", ".rm", ".rmvb", ".mkv", ".ogm", ".mqv", ".mov",
  };
  const std::string_view name = FileName(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  // Keeps the dot and lower-cases ASCII letters, so ".MKV" matches ".mkv".
  std::string extension(name.substr(dot));
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::find(std::begin(kMediaExtensions), std::end(kMediaExtensions), extension) !=
         std::end(kMediaExtensions);
}

std::vector<std::string> OpenerCommand(const std::string& path) {
  // An absolute path can be neither an option of the opener nor a URL.
  if (path.empty() || path.front() != '/' || GetPathExtension(path).empty()) return {};
  // Only absolute paths with an extension reach the platform opener; otherwise the empty command
  // makes OpenWithAssociatedProgram return false.
  return platform::OpenerCommand(path);
}

bool OpenWithAssociatedProgram(const std::string& path, uid_t user) {
  std::vector<std::string> command = OpenerCommand(path);
  if (command.empty()) return false;
  if (geteuid() == 0) {
    const std::optional<DesktopSession> session = ForegroundDesktopSession();
    // As root the file opens only for the foreground session's own non-root user; e.g. a request
    // for uid 1000 while uid 1001 is in front is refused.
    if (!session || session->uid == 0 || session->uid != user) return false;
    command = CommandAsSessionUser(*session, command);
  }
  // When not root, the command runs as the launcher's own user.
  return RunProgram(command);
}

pid_t FindProcessByName(const std::string& nameOrPath) {
  if (nameOrPath.empty()) return 0;
  const std::vector<pid_t> found = platform::FindProcessesByExecutable(nameOrPath);
  // Only the first match is returned, and 0 means none was found.
  return found.empty() ? 0 : found.front();
}

uint32_t GetLocalIPv4Text(std::string& text) {
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) return 0;

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return 0;
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);

  const in_addr address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  char dotted[INET_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET, &address, dotted, sizeof dotted)) return 0;
  text = dotted;
  // The address is returned in network byte order as stored; 0 on any failure, with text left
  // untouched.
  return address.s_addr;
}

const NetworkAdapter* FirstQualifyingAdapter(const std::vector<NetworkAdapter>& adapters) {
  const auto found = std::find_if(adapters.begin(), adapters.end(), IsQualifyingAdapter);
  return found == adapters.end() ? nullptr : &*found;
}

bool GetAdapterMacText(std::string& text, const std::vector<NetworkAdapter>& adapters) {
  const NetworkAdapter* adapter = FirstQualifyingAdapter(adapters);
  if (!adapter) return false;
  text = FormatAddress(adapter->address, "%02X");
  return true;
}

bool GetAdapterMacText(std::string& text) { return GetAdapterMacText(text, ListNetworkAdapters()); }

int GetAdapterMacUid(std::string& text, const std::vector<NetworkAdapter>& adapters) {
  const NetworkAdapter* adapter = FirstQualifyingAdapter(adapters);
  if (!adapter) return 0;
  text = FormatAddress(adapter->address, "%02x");
  // Returns the sum of the address bytes, e.g. bytes 01 02 03 give 6; with no adapter it returns 0
  // and leaves text untouched.
  return std::accumulate(adapter->address.begin(), adapter->address.end(), 0);
}

int GetAdapterMacUid(std::string& text) { return GetAdapterMacUid(text, ListNetworkAdapters()); }

std::string NewGuidText() {
  uint8_t bytes[16] = {};
  size_t filled = 0;
  // Loops because getrandom can return fewer bytes than asked, and EINTR retries.
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // No random bytes to be had: the all-zero GUID.
      std::fill(std::begin(bytes), std::end(bytes), 0);
      break;
    }
    filled += static_cast<size_t>(got);
  }
  // The version and variant bits are set only when every byte was filled.
  if (filled == sizeof bytes) {
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  }
  // 38 characters (two braces, 32 digits and four dashes) plus the NUL.
  char text[39];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[0], bytes[1],
                bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10], bytes[11],
                bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

std::string Int64ToString(int64_t value) { return std::to_string(value); }
