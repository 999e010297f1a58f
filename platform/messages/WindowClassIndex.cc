/*
 * Publishes and looks up per-window entry files in the runtime folder. Create makes a file under a
 * temporary name, locks it exclusively and renames it to "window-class-<escaped class>-<handle>".
 * The returned entry keeps the descriptor, and with it the lock, until its destructor removes the
 * file. FindLiveWindowOfClass lists the folder, parses the handle after the escaped prefix and
 * asks IsHeld whether the lock is still taken; entries nobody holds are removed along the way.
 */
#include "platform/messages/WindowClassIndex.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

#include "platform/storage/PrivateFiles.h"
#include "platform/storage/RuntimeFolderHandle.h"
#include "platform/messages/WindowWire.h"

namespace platform {
namespace {

constexpr std::string_view kEntryPrefix = "window-class-";
// Entries are made under this name and renamed into place once locked, so a finder
// never sees an entry that is not locked yet. It never matches kEntryPrefix.
constexpr std::string_view kNewEntryPrefix = "window-newclass-";

bool IsKeptAsIs(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// Everything but letters, digits, "_" and "." becomes %XX, so the class name can
// hold no "/" and the "-" before the handle is always the last one.
std::string EntryPrefix(const std::string& className) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string prefix(kEntryPrefix);
  for (unsigned char c : className) {
    if (IsKeptAsIs(c)) {
      prefix.push_back(static_cast<char>(c));
    } else {
      prefix.push_back('%');
      // Each byte becomes two hex digits, high nibble first: "/" (0x2F) gives "%2F", so "my app"
      // becomes "window-class-my%20app-".
      prefix.push_back(kHex[c >> 4]);
      prefix.push_back(kHex[c & 15]);
    }
  }
  // Escaped names never contain "-", so the prefix for "a" cannot match an entry of class "a-b",
  // whose prefix is "window-class-a%2Db-".
  prefix.push_back('-');
  return prefix;
}

bool ParseHandle(std::string_view digits, WindowHandle* window) {
  // Leading zeros are refused so each handle has one spelling. Ten digits always fit in int64_t,
  // and the range check below rejects "2147483648".
  if (digits.empty() || digits.size() > 10 || digits.front() == '0') return false;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > INT32_MAX) return false;
  *window = static_cast<WindowHandle>(value);
  return true;
}

bool IsAcceptedClassName(const std::string& className) {
  return !className.empty() && className.size() <= kMaxWindowClassName;
}

// Whether the entry's window lives. An entry nobody holds is removed, with the
// socket its dead owner left, unless a new entry took its place meanwhile.
bool IsHeld(int folder, const char* name, WindowHandle window) {
  const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared non-blocking lock fails with EWOULDBLOCK exactly while an owner holds its exclusive
  // lock. Any other failure counts as not held.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return held;
  }
  struct stat opened {}, current {};
  // Matching device and inode shows the name still points at the file just opened. A Create that
  // renamed a fresh entry over it in the meantime keeps its entry.
  if (fstat(fd, &opened) == 0 && fstatat(folder, name, &current, AT_SYMLINK_NOFOLLOW) == 0 &&
      opened.st_dev == current.st_dev && opened.st_ino == current.st_ino) {
    unlinkat(folder, name, 0);
    const pid_t owner = WindowOwnerPid(window);
    // The socket goes only when the owner is another process and kill reports ESRCH. A pid that
    // exists, even one giving EPERM, keeps it. For example, handle 512003 has owner 512003 >> 9 =
    // 1000.
    if (owner != getpid() && kill(owner, 0) != 0 && errno == ESRCH) {
      unlinkat(folder, WindowSocketName(window).c_str(), 0);
    }
  }
  close(fd);
  return false;
}

}  // namespace

std::unique_ptr<WindowClassEntry> WindowClassEntry::Create(std::shared_ptr<RuntimeFolderHandle> folder,
                                                           const std::string& className, WindowHandle window,
                                                           std::string* error) {
  if (!IsAcceptedClassName(className)) {
    Fail(error, "a window class name has 1 to " + std::to_string(kMaxWindowClassName) + " bytes");
    return nullptr;
  }
  const std::string name = EntryPrefix(className) + std::to_string(window);
  const std::string temp = std::string(kNewEntryPrefix) + std::to_string(window);
  const int dir = folder->Fd();
  const int fd = openat(dir, temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    FailErrno(error, "cannot make the class entry of window " + std::to_string(window));
    return nullptr;
  }
  // Locking before the rename means that once the entry name is visible, a finder's shared lock
  // already fails. On failure the temporary file is removed.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
    FailErrno(error, "cannot publish the class entry of window " + std::to_string(window));
    unlinkat(dir, temp.c_str(), 0);
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<WindowClassEntry>(new WindowClassEntry(std::move(folder), name, fd));
}

WindowClassEntry::~WindowClassEntry() {
  // Unlinking comes before close, so the name disappears while the lock is still held.
  unlinkat(folder_->Fd(), name_.c_str(), 0);
  close(fd_);
}

WindowHandle FindLiveWindowOfClass(const std::string& className) {
  if (!IsAcceptedClassName(className)) return 0;
  auto folder = RuntimeFolderHandle::Current();
  if (!folder) return 0;
  const int listFd = openat(folder->Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return 0;
  DIR* dir = fdopendir(listFd);
  if (!dir) {
    close(listFd);
    return 0;
  }
  const std::string prefix = EntryPrefix(className);
  WindowHandle found = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    WindowHandle window = 0;
    if (!name.starts_with(prefix) || !ParseHandle(name.substr(prefix.size()), &window)) continue;
    // Among the held entries, the lowest handle wins, whatever the directory order.
    if (IsHeld(folder->Fd(), entry->d_name, window) && (found == 0 || window < found)) found = window;
  }
  closedir(dir);
  return found;
}

}  // namespace platform
