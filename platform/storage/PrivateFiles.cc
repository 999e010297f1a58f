/*
 * Helpers for files and folders only this user may touch. MakeParents and EnsurePrivateFolder
 * create folders with mode 0700. IsOwnedRegularFile vets an already open descriptor. ReadWholeFile
 * and WriteWholeBuffer loop over partial transfers. ReplaceFileAtomically chains a temporary file,
 * fsync and rename. Fail and FailErrno fill an optional error text and return false, so callers
 * can return them directly.
 */
#include "platform/storage/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// Examples: "name" gives ".", "/name" gives "/", "a/b/c" gives "a/b".
std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p for the parents of `path`, new ones with mode 0700.
bool MakeParents(const std::string& path, std::string* error) {
  // Makes the prefix before each "/" in turn, never the last component. Example: "/a/b/c" tries
  // "/a", then "/a/b". The empty prefix before a leading "/" is skipped. Existing prefixes are
  // left as they are, mode included.
  std::string partial;
  size_t pos = 0;
  while (true) {
    const size_t slash = path.find('/', pos);
    if (slash == std::string::npos) return true;
    partial = path.substr(0, slash);
    pos = slash + 1;
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return FailErrno(error, "cannot make folder " + partial);
    }
  }
}

}  // namespace

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

bool FailErrno(std::string* error, const std::string& text) {
  // errno is saved before the message is built, since building it could overwrite errno.
  const int saved = errno;
  return Fail(error, text + ": " + std::strerror(saved));
}

bool EnsurePrivateFolder(const std::string& path, std::string* error) {
  if (path.empty()) return Fail(error, "empty folder path");
  if (!MakeParents(path, error)) return false;
  // EEXIST is accepted so that whatever already exists is judged below by lstat, which does not
  // follow a link.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return FailErrno(error, "cannot make folder " + path);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return FailErrno(error, "cannot inspect folder " + path);
  if (!S_ISDIR(st.st_mode)) return Fail(error, path + " is not a folder (or is a link)");
  if (st.st_uid != geteuid()) return Fail(error, path + " belongs to another user");
  // chmod runs only on our own folder and only when a group or other bit is set.
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
    return FailErrno(error, "cannot make " + path + " private");
  }
  return true;
}

bool EnsureParentFolder(const std::string& path, std::string* error) {
  if (path.empty()) return Fail(error, "empty path");
  return MakeParents(path, error);
}

bool IsOwnedRegularFile(int fd, std::string* error) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return FailErrno(error, "cannot inspect file");
  if (!S_ISREG(st.st_mode)) return Fail(error, "not a regular file");
  if (st.st_uid != geteuid()) return Fail(error, "file belongs to another user");
  // 0 links is fine: the file was replaced or removed after we opened it.
  if (st.st_nlink > 1) return Fail(error, "file has other links");
  return true;
}

bool IsPlainFileName(std::string_view name) {
  // The 200-byte cap leaves room for prefixes and suffixes that callers add to the name.
  if (name.empty() || name.size() > 200 || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool ReadWholeFile(int fd, std::string& out) {
  out.clear();
  char buffer[16384];
  off_t offset = 0;
  while (true) {
    // pread at an explicit offset starts from byte 0 whatever the descriptor's position is, and
    // leaves that position unchanged.
    const ssize_t n = pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
}

bool WriteWholeBuffer(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // A write returning 0 counts as failure, so the loop cannot spin forever.
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view data, std::string* error) {
  const std::string folder = ParentOf(path);
  std::string temp = path + ".XXXXXX";
  // mkostemp rewrites the six X's in place, so it needs a writable, NUL-terminated buffer.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return FailErrno(error, "cannot make a temporary file in " + folder);
  temp = name.data();
  bool ok = WriteWholeBuffer(fd, data) && fsync(fd) == 0;
  // errno is captured right after write and fsync. A close error replaces it only when writing had
  // succeeded, so the first failure is the one reported.
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    // The temporary file is removed on every failure, so no partial file is left beside `path`.
    unlink(temp.c_str());
    errno = saved;
    return FailErrno(error, "cannot write " + temp);
  }
  // The temporary file lives in the target's folder, so rename stays on one file system and
  // replaces `path` in a single step.
  if (rename(temp.c_str(), path.c_str()) != 0) {
    saved = errno;
    unlink(temp.c_str());
    errno = saved;
    return FailErrno(error, "cannot replace " + path);
  }
  // The rename itself survives a crash only once the folder is on disk.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace platform
