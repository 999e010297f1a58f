/*
 * Builds the request file's path, turns request bytes into text and a board number, and takes the
 * request file off the disk. TakeRequestFile opens the path without following a link, then checks
 * the open descriptor with fstat: it must be a regular file, owned by the effective user or root,
 * and no larger than kMaxUploadRequestBytes. It reads the file and unlinks it only if lstat still
 * finds the same device and inode. Callers then pass the bytes through RequestTextOf and
 * BoardNumberOf.
 */
#include "uploader/UploadRequest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/Folders.h"
#include "platform/Utf.h"

std::string UploadRequestFilePath() { return platform::CommonAppDataFolder() + "/" + kUploadRequestFileName; }

std::string RequestTextOf(std::span<const std::byte> bytes) {
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  const auto* end = begin + bytes.size();
  // std::find yields `end` when there is no zero byte, so the whole span is used; bytes "12\0x"
  // give "12".
  return std::string(begin, std::find(begin, end, '\0'));
}

std::optional<std::u16string> BoardNumberOf(std::string_view text) {
  std::u16string board = platform::Utf8ToUtf16(text);
  // The limit counts UTF-16 units after conversion, not UTF-8 bytes: 99 units pass and 100 are
  // refused.
  if (board.empty() || board.size() >= kMaxBoardNumberChars) return std::nullopt;
  return board;
}

namespace {

// Reads up to `limit` bytes; false on a read error.
bool ReadUpTo(int fd, size_t limit, std::string& bytes) {
  // The buffer is sized to the limit so read can write into it, then shrunk to what arrived.
  bytes.resize(limit);
  size_t done = 0;
  while (done < limit) {
    const ssize_t got = read(fd, bytes.data() + done, limit - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    // Zero means end of file, so a short file stops the loop before the limit.
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  bytes.resize(done);
  return true;
}

}  // namespace

RequestFileRead TakeRequestFile(const std::string& path) {
  RequestFileRead read;
  // O_NONBLOCK keeps a FIFO from blocking the open; with O_NOFOLLOW a link fails with an errno
  // other than ENOENT and is refused.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    read.state = errno == ENOENT ? RequestFileState::kAbsent : RequestFileState::kRefused;
    return read;
  }
  struct stat info {};
  // fstat on the descriptor checks the very object that is read, not whatever the name points to
  // later.
  const bool ours = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_uid == geteuid() || info.st_uid == 0) &&
                    info.st_size <= static_cast<off_t>(kMaxUploadRequestBytes);
  // One byte more than the limit shows a file that grew past it meanwhile.
  if (!ours || !ReadUpTo(fd, kMaxUploadRequestBytes + 1, read.bytes) || read.bytes.size() > kMaxUploadRequestBytes) {
    // Each refusal clears the bytes, so a partial read never reaches the caller.
    close(fd);
    read.bytes.clear();
    read.state = RequestFileState::kRefused;
    return read;
  }
  close(fd);
  // An empty file is not unlinked, so a writer still filling it is not disturbed.
  if (read.bytes.empty()) {
    read.state = RequestFileState::kEmpty;
    return read;
  }
  // Deleted only while the name still holds the file that was read.
  struct stat now {};
  // lstat compares the name itself, so a link put in its place does not match; a failed unlink is
  // ignored and the state is still kTaken.
  if (lstat(path.c_str(), &now) == 0 && now.st_dev == info.st_dev && now.st_ino == info.st_ino) unlink(path.c_str());
  read.state = RequestFileState::kTaken;
  return read;
}
