// The launcher program run as a child process for tests: its own environment, a
// pipe to its standard input (or /dev/null), its standard output and error read back
// line by line. Every wait is bounded; the child is killed if still running at the end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace launchertest {

class LauncherProcess {
 public:
  LauncherProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                  bool inputPipe = true) {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (inputPipe && pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (!environment.count(entry.substr(0, entry.find('=')))) entries.push_back(entry);
    }
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    // Made before the fork: the child of a threaded test may allocate nothing.
    std::vector<char*> args, env;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : entries) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    const int noInput = inputPipe ? -1 : open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(inputPipe ? in[0] : noInput, STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(out[1], STDERR_FILENO);
      execve(args[0], args.data(), env.data());
      _exit(127);
    }
    if (noInput >= 0) close(noInput);
    if (inputPipe) {
      close(in[0]);
      input_ = in[1];
    }
    close(out[1]);
    output_ = out[0];
  }
  ~LauncherProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
  }
  LauncherProcess(const LauncherProcess&) = delete;
  LauncherProcess& operator=(const LauncherProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // Reads output until a line holds `text`; that line, or empty after `ms`.
  std::string WaitForLine(const std::string& text, int ms = 15000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      size_t end;
      while ((end = pending_.find('\n')) != std::string::npos) {
        const std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        all_ += line + "\n";
        if (line.find(text) != std::string::npos) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::string();
      pollfd entry{output_, POLLIN, 0};
      if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(output_, buffer, sizeof buffer);
      if (got <= 0) return std::string();
      pending_.append(buffer, static_cast<size_t>(got));
    }
  }
  // Everything read so far, and what is left unread now.
  std::string Output() {
    WaitForLine("\x01", 200);
    return all_ + pending_;
  }

  bool Type(const std::string& keys) { return write(input_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size()); }
  void Signal(int number) { kill(pid_, number); }

  // The exit status; -1 when it did not end within `ms` (or ended by a signal).
  int Wait(int ms = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool IsRunning() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
  std::string all_;
};

}  // namespace launchertest
