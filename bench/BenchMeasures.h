// What the download benchmarks measure and check: CPU seconds of a child that ended,
// of a process still running, and whether two files hold the same bytes.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern "C" char** environ;

namespace bench {

// How one contender did: wall time, CPU seconds, and whether it did the whole job.
struct Measure {
  double seconds = 0;
  double cpuSeconds = 0;
  bool ok = false;
};

// User + system CPU seconds of a resource usage.
inline double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User + system CPU seconds of a live process so far (/proc/PID/stat).
inline double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs `args` (the program looked up in PATH) to its end.
inline Measure RunToEnd(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Measure result;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return result;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.cpuSeconds = CpuSeconds(usage);
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

inline bool SameFiles(const std::filesystem::path& a, const std::filesystem::path& b) {
  constexpr size_t kBlock = 8 << 20;
  std::ifstream in1(a, std::ios::binary), in2(b, std::ios::binary);
  std::vector<char> b1(kBlock), b2(kBlock);
  while (in1 && in2) {
    in1.read(b1.data(), static_cast<std::streamsize>(b1.size()));
    in2.read(b2.data(), static_cast<std::streamsize>(b2.size()));
    if (in1.gcount() != in2.gcount() || std::memcmp(b1.data(), b2.data(), static_cast<size_t>(in1.gcount())) != 0) {
      return false;
    }
  }
  return in1.eof() && in2.eof();
}

}  // namespace bench
