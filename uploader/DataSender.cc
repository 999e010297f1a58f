#include "uploader/DataSender.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/TickCount.h"

namespace {

enum class Wait { kWritable, kStopped, kAborted, kFailed };

// Waits until `dataFd` takes bytes again, the stop or the abort is set, or the wait runs out.
Wait WaitWritable(int dataFd, uint32_t timeoutMs, const platform::PollableStop& stop,
                  const platform::PollableStop& abort) {
  const uint32_t start = platform::TickCount();
  for (;;) {
    if (stop.IsSet()) return Wait::kStopped;
    if (abort.IsSet()) return Wait::kAborted;
    const int32_t left = static_cast<int32_t>(timeoutMs) - platform::TickDiff(platform::TickCount(), start);
    if (left <= 0) return Wait::kFailed;
    // A negative descriptor is skipped by poll; the flags are read again after it.
    pollfd waits[3] = {{dataFd, POLLOUT, 0}, {stop.Fd(), POLLIN, 0}, {abort.Fd(), POLLIN, 0}};
    const int ready = poll(waits, 3, stop.Fd() < 0 || abort.Fd() < 0 ? std::min<int32_t>(left, 10) : left);
    if (ready < 0 && errno != EINTR) return Wait::kFailed;
    if (ready > 0 && (waits[0].revents & (POLLERR | POLLNVAL))) return Wait::kFailed;
    if (ready > 0 && (waits[0].revents & (POLLOUT | POLLHUP))) return Wait::kWritable;
  }
}

// Reads `length` bytes at `offset`; false when the file ends before them or a read fails.
bool ReadBlock(int fileFd, char* buffer, size_t length, int64_t offset) {
  while (length > 0) {
    const ssize_t got = pread(fileFd, buffer, length, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    length -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

}  // namespace

SendEnd SendFileRange(int dataFd, int fileFd, int64_t& sentCounter, int64_t fileSize,
                      const DataSenderOptions& options, const platform::PollableStop& stop,
                      const platform::PollableStop& abort, const std::function<void(int64_t)>& progress) {
  std::vector<char> block(std::max<size_t>(options.readBytes, 1));
  const size_t pieceBytes = std::max<size_t>(options.pieceBytes, 1);
  uint32_t lastProgress = platform::TickCount();
  while (sentCounter < fileSize) {
    if (stop.IsSet()) return SendEnd::kStopped;
    if (abort.IsSet()) return SendEnd::kAborted;
    const size_t length = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block.size()), fileSize - sentCounter));
    if (!ReadBlock(fileFd, block.data(), length, sentCounter)) return SendEnd::kFailed;
    size_t done = 0;
    while (done < length) {
      const size_t piece = std::min(pieceBytes, length - done);
      // Written first and waited for only when the socket is full: the same as
      // waiting before each piece, without a wait call per piece.
      const ssize_t sent = send(dataFd, block.data() + done, piece, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return SendEnd::kFailed;
        switch (WaitWritable(dataFd, options.writeWaitMs, stop, abort)) {
          case Wait::kWritable:
            continue;
          case Wait::kStopped:
            return SendEnd::kStopped;
          case Wait::kAborted:
            return SendEnd::kAborted;
          case Wait::kFailed:
            return SendEnd::kFailed;
        }
      }
      if (sent == 0) return SendEnd::kFailed;
      done += static_cast<size_t>(sent);
      sentCounter += sent;
      const uint32_t now = platform::TickCount();
      if (platform::TickDiff(now, lastProgress) >= static_cast<int32_t>(options.progressIntervalMs)) {
        lastProgress = now;
        if (progress) progress(sentCounter);
      }
      if (stop.IsSet()) return SendEnd::kStopped;
      if (abort.IsSet()) return SendEnd::kAborted;
    }
  }
  return SendEnd::kComplete;
}
