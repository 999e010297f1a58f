// What the file-transfer benchmarks share: a large file of test bytes, a timed run
// of another program (curl), CPU time of this process and of live ones, whether two
// files hold the same bytes, the best of alternating rounds, and the printed figures
// and table row.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchRow.h"

namespace bench {

inline constexpr int64_t kMiB = 1 << 20;

struct Result {
  double seconds = 0;
  double cpuSeconds = 0;
  bool ok = false;
};

double Seconds(std::chrono::steady_clock::duration d);
double CpuSeconds(const rusage& usage);
// User + system CPU seconds of a live process so far (/proc/PID/stat).
double ProcessCpuSeconds(pid_t pid);
bool SameFiles(const std::filesystem::path& a, const std::filesystem::path& b);

// Writes `size` bytes of an xorshift stream (a multiple of 4 MiB) to `path`.
bool MakeSourceFile(const std::filesystem::path& path, int64_t size);

// Runs `args` (the program looked up in PATH) to its end: its wall and CPU time,
// and whether it exited with 0.
Result RunTimed(const std::vector<std::string>& args);

// `rounds` rounds of one run by each side, the side that goes first alternating;
// `run(ours, round)` makes one run. Keeps each side's fastest good run; false when
// any run failed.
bool BestOfRounds(int rounds, const std::function<Result(bool ours, int round)>& run, Result& bestCurl,
                  Result& bestOurs);

// The command line "[MiB (1024)] [rounds (3)]".
struct Arguments {
  int64_t size = 1024 * kMiB;
  int rounds = 3;
};
Arguments ParseArguments(int argc, char** argv);

// A new temporary folder for one run, with the runtime and config folders pointed
// into it. Empty when vsftpd cannot run here (it runs only as root: `name` says it
// skipped, and so does the benchmark's row) or no folder could be made.
std::filesystem::path PrepareVsftpdRun(const char* name, const Row& row);

// The row of a transfer of `size` bytes: both throughputs, and curl's time / ours.
void ReportTransfer(const Row& row, const Result& curl, const Result& ours, int64_t size);

// "  <name>  <s> s  <MB/s>  CPU <s>  <CPU s/GiB>"
void Print(const char* name, const Result& result, int64_t size);

}  // namespace bench
