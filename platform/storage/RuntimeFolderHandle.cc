/*
 * Keeps one process-wide handle on the runtime folder. Current makes the folder private by path,
 * opens it with O_PATH, and checks the opened descriptor again. It returns the cached handle while
 * RuntimeFolder() still names the same path, and opens a new one when that path changes. A
 * replaced handle stays open for whoever still holds its shared_ptr. SocketAddress reaches entries
 * through /proc/self/fd and that descriptor.
 */
#include "platform/storage/RuntimeFolderHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <mutex>

#include "platform/Folders.h"
#include "platform/storage/PrivateFiles.h"

namespace platform {

std::shared_ptr<RuntimeFolderHandle> RuntimeFolderHandle::Current(std::string* error) {
  static std::mutex mutex;
  // The cache is allocated on the heap and never deleted, so it is not destroyed during static
  // destruction at exit.
  static std::shared_ptr<RuntimeFolderHandle>* current = new std::shared_ptr<RuntimeFolderHandle>();
  const std::string path = RuntimeFolder();
  std::lock_guard<std::mutex> lock(mutex);
  if (*current && (*current)->path_ == path) return *current;
  if (!EnsurePrivateFolder(path, error)) return nullptr;
  const int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    FailErrno(error, "cannot open runtime folder " + path);
    return nullptr;
  }
  // The folder checked by path may have been swapped before the open: check what we hold.
  struct stat st {};
  // These are the same checks EnsurePrivateFolder made by path, now on the object actually held.
  // O_NOFOLLOW with O_DIRECTORY already refuses a final symbolic link.
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    close(fd);
    Fail(error, "runtime folder " + path + " is not a private folder of ours");
    return nullptr;
  }
  // Replacing the cache drops only its own reference to the previous handle.
  current->reset(new RuntimeFolderHandle(path, fd));
  return *current;
}

RuntimeFolderHandle::~RuntimeFolderHandle() { close(fd_); }

sockaddr_un RuntimeFolderHandle::SocketAddress(const std::string& name, socklen_t* length) const {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = "/proc/self/fd/" + std::to_string(fd_) + "/" + name;
  // The struct was zeroed and at most size-1 bytes are copied, so the last byte of sun_path stays
  // a terminator.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + std::strlen(address.sun_path) + 1);
  return address;
}

}  // namespace platform
