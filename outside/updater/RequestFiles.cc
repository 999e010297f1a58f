/*
 * Moves request text between files. ReadRequestFile reads a bounded regular file, and
 * WriteRequestFile creates its target afresh. HandRequestOn chains the two and then removes the
 * source.
 */
#include "outside/updater/RequestFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace updater {

std::optional<std::string> ReadRequestFile(const std::string& path, size_t limit) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; fstat then refuses anything
  // that is not regular.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> content;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) <= limit) {
    std::string text;
    char buffer[8192];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 && text.size() <= limit) text.append(buffer, static_cast<size_t>(n));
    // n is 0 only at end of file, so a read error also returns nothing.
    if (n == 0 && text.size() <= limit) content = std::move(text);
  }
  close(fd);
  return content;
}

bool WriteRequestFile(const std::string& path, const std::string& content, std::string* error) {
  // The message uses errno as it is at the time of the call, so fail must come right after the
  // call that failed.
  auto fail = [error, &path](const char* what) {
    if (error) *error = std::string(what) + " " + path + ": " + std::strerror(errno);
    return false;
  };
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return fail("cannot remove the old");
  // O_EXCL makes this fail if the name reappears after the unlink, rather than writing into that
  // file.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot create");
  size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 counts as a failure, so the loop cannot spin forever.
    if (n <= 0) {
      const int saved = errno;
      close(fd);
      unlink(path.c_str());
      // errno is restored because close and unlink may have changed it before fail reads it.
      errno = saved;
      return fail("cannot write");
    }
    written += static_cast<size_t>(n);
  }
  if (close(fd) != 0) return fail("cannot write");
  return true;
}

bool HandRequestOn(const std::string& from, const std::string& to, std::string* error) {
  const std::optional<std::string> content = ReadRequestFile(from);
  if (!content) {
    if (error) *error = "cannot read the request " + from;
    return false;
  }
  if (!WriteRequestFile(to, *content, error)) return false;
  // A copy left behind is harmless: the launcher removes it before its next request.
  unlink(from.c_str());
  return true;
}

}  // namespace updater
