/*
 * Implements the shared transfer-benchmark helpers. A benchmark makes source files with
 * MakeSourceFile and times curl through RunTimed, which spawns it and collects its CPU use with
 * wait4. BestOfRounds calls back into the benchmark for each side's run, alternating who goes
 * first, and keeps each side's fastest good run. Print and ReportTransfer then turn the two best
 * results into printed lines and a table row.
 */
#include "bench/TransferBench.h"
#include <vector>
#include <sstream>
#include <iterator>
#include <fstream>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// The environment passed to each child that posix_spawnp starts.
extern char** environ;

namespace bench {

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds(const rusage& usage) {
  // Microseconds are summed before dividing, so a carry still counts, e.g. 1 s 600000 µs user plus
  // 700000 µs system gives 2.3.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces or ')', so the last ')' marks where the
  // numbered fields begin.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // Skipping ") " makes the first field the state, field 3; fields 14 and 15 are user and system
  // time in clock ticks.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  // Ticks over _SC_CLK_TCK give seconds; if the process has already gone, the file reads empty and
  // the result is 0.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool SameFiles(const std::filesystem::path& a, const std::filesystem::path& b) {
  constexpr size_t kBlock = 8 << 20;
  std::ifstream in1(a, std::ios::binary), in2(b, std::ios::binary);
  std::vector<char> b1(kBlock), b2(kBlock);
  while (in1 && in2) {
    in1.read(b1.data(), static_cast<std::streamsize>(b1.size()));
    in2.read(b2.data(), static_cast<std::streamsize>(b2.size()));
    // A different count from one read means the files differ in length.
    if (in1.gcount() != in2.gcount() || std::memcmp(b1.data(), b2.data(), static_cast<size_t>(in1.gcount())) != 0) {
      return false;
    }
  }
  // Equal only when both reach their ends together; a file that cannot be opened never reaches eof
  // and yields false.
  return in1.eof() && in2.eof();
}


bool MakeSourceFile(const std::filesystem::path& path, int64_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::vector<uint64_t> block(4 * kMiB / 8);
  // A fixed seed, so every call writes the same bytes.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  // Writes whole 4 MiB blocks, so size is rounded up, e.g. 5 MiB gives 8 MiB.
  for (int64_t done = 0; done < size; done += 4 * kMiB) {
    for (auto& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    if (write(fd, block.data(), block.size() * 8) != static_cast<ssize_t>(block.size() * 8)) {
      close(fd);
      return false;
    }
  }
  return close(fd) == 0;
}

Result RunTimed(const std::vector<std::string>& args) {
  // A copy, because argv needs writable char pointers into strings this function owns.
  std::vector<std::string> words = args;
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  Result result;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // A size below 2 means args was empty.
  if (argv.size() < 2 || posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return result;
  int status = 0;
  rusage usage{};
  // wait4 reports the child's own CPU use, which getrusage on this process would not show.
  wait4(pid, &status, 0, &usage);
  result.seconds = Seconds(std::chrono::steady_clock::now() - start);
  result.cpuSeconds = CpuSeconds(usage);
  // A child killed by a signal is not ok.
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

bool BestOfRounds(int rounds, const std::function<Result(bool ours, int round)>& run, Result& bestCurl,
                  Result& bestOurs) {
  bool allOk = true;
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      // Round 0 runs curl first, round 1 ours first, and so on.
      const bool ours = (turn + round) % 2 == 1;
      // Flushes the last run's dirty pages, so their write-back is not charged to the next run.
      sync();
      const Result r = run(ours, round);
      Result& best = ours ? bestOurs : bestCurl;
      if (r.ok && (!best.ok || r.seconds < best.seconds)) best = r;
      allOk = allOk && r.ok;
    }
  }
  return allOk;
}

Arguments ParseArguments(int argc, char** argv) {
  Arguments arguments;
  // A non-numeric argument reads as 0, giving size 0.
  if (argc > 1) arguments.size = std::atoll(argv[1]) * kMiB;
  if (argc > 2) arguments.rounds = std::atoi(argv[2]);
  return arguments;
}

std::filesystem::path PrepareVsftpdRun(const char* name, const Row& row) {
  if (geteuid() != 0) {
    std::printf("%s: skipped (vsftpd runs only as root)\n", name);
    ReportSkipped(row, "vsftpd runs only as root");
    return {};
  }
  // mkdtemp fills in the XXXXXX of the buffer in place, which is why it is a writable array.
  char pattern[] = "/tmp/vellicore-bench-XXXXXX";
  if (!mkdtemp(pattern)) return {};
  const std::filesystem::path folder = pattern;
  // The variables are overwritten, so this process and the programs it starts use the new folder.
  setenv("VELLICORE_RUNTIME_DIR", (folder / "run").c_str(), 1);
  setenv("VELLICORE_CONFIG_DIR", (folder / "config").c_str(), 1);
  return folder;
}

void ReportTransfer(const Row& row, const Result& curl, const Result& ours, int64_t size) {
  if (!curl.ok || !ours.ok) {
    ReportFailed(row, !ours.ok ? "no good run of ours" : "no good run of curl");
    return;
  }
  const auto speed = [size](const Result& r) { return Format("%.0f MB/s", static_cast<double>(size) / 1e6 / r.seconds); };
  // Curl's time over ours: curl at 10 s and ours at 8 s gives 1.25x, above 1.0 when ours is
  // faster.
  ReportRow(row, speed(ours), speed(curl), curl.seconds / ours.seconds);
}

void Print(const char* name, const Result& r, int64_t size) {
  // Size in GiB for CPU seconds per GiB, e.g. 2.5 CPU s over 5 GiB is 0.5.
  const double gib = static_cast<double>(size) / (1024.0 * kMiB);
  std::printf("  %-7s %7.3f s  %8.1f MB/s  CPU %6.3f s  %6.3f CPU s/GiB%s\n", name, r.seconds,
              static_cast<double>(size) / 1e6 / r.seconds, r.cpuSeconds, r.cpuSeconds / gib, r.ok ? "" : "  FAILED");
}

}  // namespace bench
