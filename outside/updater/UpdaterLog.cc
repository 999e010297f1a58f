#include "outside/updater/UpdaterLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace updater {

Log::Log(const std::string& path) {
  if (!path.empty()) fd_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

Log::~Log() {
  if (fd_ >= 0) close(fd_);
}

void Log::Write(const std::string& text) {
  char stamp[32] = {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  std::string line = std::string(stamp) + " updater[" + std::to_string(getpid()) + "]: ";
  for (char c : text) line.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
  line.push_back('\n');
  // One write per line: lines of Updaters running at once do not mix (O_APPEND).
  if (fd_ >= 0) {
    if (write(fd_, line.data(), line.size()) < 0) {
      // Nothing more to do: the line still goes to standard error below.
    }
  }
  std::fputs(line.c_str(), stderr);
}

}  // namespace updater
