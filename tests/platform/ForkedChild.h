// Real second processes for tests of locks, shared memory and files: a forked copy
// of the test program that runs one function and exits with its result, and a pipe
// for one-byte signals between the two. Every wait is bounded.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace testing_support {

class SignalPipe {
 public:
  SignalPipe() {
    if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~SignalPipe() {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  bool Send(char byte = 'x') { return write(fds_[1], &byte, 1) == 1; }
  // True when a byte arrived within the wait.
  bool Receive(uint32_t timeoutMs, char* byte = nullptr) {
    pollfd entry{fds_[0], POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(timeoutMs)) != 1) return false;
    char got = 0;
    if (read(fds_[0], &got, 1) != 1) return false;
    if (byte) *byte = got;
    return true;
  }

 private:
  int fds_[2];
};

class ForkedChild {
 public:
  // The child runs `body` and leaves with its result, skipping the test program's
  // own clean-up (no destructors, no exit handlers).
  explicit ForkedChild(const std::function<int()>& body) {
    pid_ = fork();
    if (pid_ == 0) _exit(body());
  }
  ~ForkedChild() { Kill(); }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  pid_t Pid() const { return pid_; }

  // The child's exit code; -1 when it was killed or did not end within the wait
  // (it is then killed).
  int Wait(uint32_t timeoutMs = 10000) {
    if (pid_ <= 0) return exitCode_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        Kill();
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pid_ = -1;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exitCode_;
  }

  // Kills the child (SIGKILL) and reaps it.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int exitCode_ = -1;
};

}  // namespace testing_support
