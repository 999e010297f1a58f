#include "platform/storage/SingleInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Folders.h"
#include "platform/storage/PrivateFiles.h"

namespace platform {

SingleInstanceLock::SingleInstanceLock(const std::string& name) {
  if (!IsPlainFileName(name)) {
    error_ = "bad lock name";
    return;
  }
  const std::string folder = RuntimeFolder();
  if (!EnsurePrivateFolder(folder, &error_)) return;
  // The file stays when we end: removing it could let a third process lock a new
  // file while a second one still waits on the old one.
  const std::string path = folder + "/" + name + ".lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    FailErrno(&error_, "cannot open " + path);
    return;
  }
  if (!IsOwnedRegularFile(fd, &error_)) {
    error_ = path + ": " + error_;
    close(fd);
    return;
  }
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    fd_ = fd;
    return;
  }
  if (errno == EWOULDBLOCK) {
    alreadyExists_ = true;
  } else {
    FailErrno(&error_, "cannot lock " + path);
  }
  close(fd);
}

SingleInstanceLock::~SingleInstanceLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace platform
