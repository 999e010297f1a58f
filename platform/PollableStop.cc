/*
 * Pairs a stop flag with a non-blocking eventfd. Set stores the flag and adds one to the counter,
 * so the descriptor turns readable. Clear drains the counter. WaitFor sleeps in poll on the
 * descriptor until it sees the flag or the deadline passes. Without a descriptor, it sleeps in
 * steps of at most 10 ms.
 */
#include "platform/PollableStop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace platform {

PollableStop::PollableStop() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PollableStop::~PollableStop() {
  if (fd_ >= 0) close(fd_);
}

void PollableStop::Set() {
  set_.store(true, std::memory_order_release);
  if (fd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
  }
}

void PollableStop::Clear() {
  set_.store(false, std::memory_order_release);
  if (fd_ >= 0) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(fd_, &count, sizeof count);
  }
}

bool PollableStop::WaitFor(uint32_t timeoutMs) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!IsSet()) {
    // Rounded up: a wait never ends before the time asked for.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (fd_ >= 0) {
      pollfd entry{fd_, POLLIN, 0};
      // poll can return early on a signal; the loop then rechecks the flag and recomputes the time
      // left from the fixed deadline.
      poll(&entry, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
  }
  return true;
}

}  // namespace platform
