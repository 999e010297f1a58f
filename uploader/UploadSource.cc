#include "uploader/UploadSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenUploadSource(const std::string& path, int64_t fileSize) {
  if (path.empty() || path.front() != '/') return -1;
  // Non-blocking, so that opening a FIFO cannot wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != fileSize) {
    close(fd);
    return -1;
  }
  return fd;
}
