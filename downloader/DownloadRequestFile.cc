/*
 * Locates, reads and removes the request file left in the common application data folder, reading
 * it only when it is a regular file of acceptable owner and size.
 */
#include "downloader/DownloadRequestFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/Folders.h"
#include "platform/storage/PrivateFiles.h"

namespace {

constexpr char kRequestFileName[] = "vellicore_Download_List_From_Service";

bool IsAcceptableRequest(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Only a file owned by this user or by root is read.
  if (st.st_uid != geteuid() && st.st_uid != 0) return false;
  return st.st_size >= 0 && static_cast<size_t>(st.st_size) <= kMaxRequestFileBytes;
}

}  // namespace

std::string DownloadRequestFilePath() { return platform::CommonAppDataFolder() + "/" + kRequestFileName; }

std::optional<std::string> ReadDownloadRequestFile(const std::string& path) {
  // O_NONBLOCK: a planted FIFO must not hang the poll before fstat refuses it.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  std::string bytes;
  // The size is checked again after reading, since the file may have grown after fstat.
  if (IsAcceptableRequest(fd) && platform::ReadWholeFile(fd, bytes) && bytes.size() <= kMaxRequestFileBytes) {
    text = std::move(bytes);
  }
  close(fd);
  return text;
}

bool ConsumeDownloadRequestFile(const std::string& path) {
  // A file that cannot be deleted is renamed aside so the same request is not read twice; any
  // earlier fallback is removed first.
  if (unlink(path.c_str()) == 0) return true;
  const std::string fallback = path + "_temp";
  unlink(fallback.c_str());
  return std::rename(path.c_str(), fallback.c_str()) == 0;
}
