// A page of memory whose first read holds the reading thread until the test lets it
// go (userfaultfd, user-mode faults only): a way to stop a call at the moment it
// copies the caller's bytes and change the world around it meanwhile.
#pragma once

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <span>

namespace window_test {

class PausedPage {
 public:
  PausedPage() {
    size_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    uffd_ = static_cast<int>(syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK | UFFD_USER_MODE_ONLY));
    if (uffd_ < 0) return;
    uffdio_api api{};
    api.api = UFFD_API;
    void* page = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (ioctl(uffd_, UFFDIO_API, &api) != 0 || page == MAP_FAILED) return;
    page_ = static_cast<std::byte*>(page);
    uffdio_register watch{};
    watch.range = {reinterpret_cast<uintptr_t>(page_), size_};
    watch.mode = UFFDIO_REGISTER_MODE_MISSING;
    ready_ = ioctl(uffd_, UFFDIO_REGISTER, &watch) == 0;
  }
  ~PausedPage() {
    Release();  // a held thread never stays stuck
    if (page_) munmap(page_, size_);
    if (uffd_ >= 0) close(uffd_);
  }
  PausedPage(const PausedPage&) = delete;
  PausedPage& operator=(const PausedPage&) = delete;

  // False where userfaultfd cannot be used.
  bool Ready() const { return ready_; }
  std::span<const std::byte> Bytes() const { return {page_, size_}; }

  // Waits up to timeoutMs until a thread reads the page and is held there.
  bool WaitUntilRead(int timeoutMs) {
    pollfd ready{uffd_, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) != 1) return false;
    uffd_msg message{};
    return read(uffd_, &message, sizeof message) == static_cast<ssize_t>(sizeof message) &&
           message.event == UFFD_EVENT_PAGEFAULT;
  }

  // Fills the page with zeros, which lets the held thread go on.
  void Release() {
    if (!ready_ || released_) return;
    released_ = true;
    uffdio_zeropage zeros{};
    zeros.range = {reinterpret_cast<uintptr_t>(page_), size_};
    ioctl(uffd_, UFFDIO_ZEROPAGE, &zeros);
  }

 private:
  size_t size_ = 0;
  int uffd_ = -1;
  std::byte* page_ = nullptr;
  bool ready_ = false;
  bool released_ = false;
};

}  // namespace window_test
