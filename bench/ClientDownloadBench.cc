// The download client against curl: five large files from one local vsftpd, by the
// client (its dialog run here as the program runs it, limit 5, no filter hash, its
// real worker processes) and by `curl --parallel --parallel-max 5`, in one run and
// onto the same disk, alternating who goes first, best of the rounds. The client's
// time runs from the start click to the end of the run. Then the client's memory and
// time for a list of many files. vsftpd runs only as root.
// Usage: client_download_bench [MiB per file (1024)] [rounds (3)] [list files (10000)]
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/TransferBench.h"
#include "downloader/DownloadManager.h"
#include "tests/downloader/DownloaderTestSupport.h"
#include "tests/fixtures/VsftpdServer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace downloader_test;

namespace {

constexpr int kFiles = 5;
const bench::Row kRow{"5 x 1 GiB by the download client (its dialog in-process, limit 5)",
                      "curl --parallel-max 5", true, 1.0};

using Result = bench::Result;



double SelfCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return bench::CpuSeconds(usage);
}

int64_t RssKiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return 0;
}

// A file of pseudo-random bytes, readable by everyone, written in blocks.
bool MakeSource(const fs::path& path, int64_t size, uint64_t seed) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::vector<uint64_t> block(4 * kMiB / 8);
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  bool ok = true;
  for (int64_t done = 0; done < size && ok; done += 4 * kMiB) {
    for (auto& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    const size_t bytes = static_cast<size_t>(std::min<int64_t>(4 * kMiB, size - done));
    ok = write(fd, block.data(), bytes) == static_cast<ssize_t>(bytes);
  }
  return close(fd) == 0 && ok && fchmodat(AT_FDCWD, path.c_str(), 0644, 0) == 0;
}

Result RunCurl(uint16_t port, const fs::path& out) {
  std::vector<std::string> args{"curl", "-sS", "--no-progress-meter", "--parallel", "--parallel-max", "5",
                                "--user", "anonymous:bench"};
  for (int i = 1; i <= kFiles; ++i) {
    args.push_back("-o");
    args.push_back((out / ("f" + std::to_string(i) + ".bin")).string());
    args.push_back("ftp://127.0.0.1:" + std::to_string(port) + "/s" + std::to_string(i));
  }
  return bench::RunTimed(args);
}

// One run of the client over the five files: a fresh dialog, logged in and listed
// before the clock starts; the workers' CPU is read at the run's end, before they go.
Result RunClient(DownloaderTestEnv& env, int64_t size) {
  Result result;
  DialogRun run;
  if (!run.StartWithRequest(RequestJson({"1"}, {"7"}), kFiles)) return result;
  const double cpuBefore = SelfCpuSeconds();
  const auto start = Clock::now();
  if (!run.Click("BTN_DOWNLOAD")) return result;
  if (!run.WaitFor([&] { return run.SawNotice("다운로드가 완료되었습니다!"); }, 3600000)) return result;
  result.seconds = bench::Seconds(Clock::now() - start);
  result.cpuSeconds = SelfCpuSeconds() - cpuBefore;
  for (const pid_t worker : env.Workers()) result.cpuSeconds += bench::ProcessCpuSeconds(worker);
  result.ok = run.SawNotice("성공 : 5 ");
  for (int i = 1; i <= kFiles; ++i) {
    result.ok = result.ok && SizeOf(env.Downloads() / ("f" + std::to_string(i) + ".bin")) == size;
  }
  return result;
}

// The client's memory and time for one list of `count` files.
void BenchLongList(int count) {
  DownloaderTestEnv env;
  env.SeedSettings(5);
  std::vector<ListedFile> files;
  for (int i = 0; i < count; ++i) {
    files.emplace_back(100000 + i, "file " + std::to_string(i) + ".mp4", 700 * kMiB + i, "s" + std::to_string(i));
    files.back().path = "/folder " + std::to_string(i % 50) + "/";
  }
  if (!env.SetRoutes({ListReply(files)}, {})) return;
  DialogRun run;
  if (!run.Start() || !run.WaitForLogin()) return;
  const int64_t before = RssKiB();
  const auto start = Clock::now();
  run.SendRequest(RequestJson({"2"}, {"8"}));
  const bool all = run.WaitFor([&] { return run.Dialog().Items().RowCount() == count; }, 600000);
  const double seconds = bench::Seconds(Clock::now() - start);
  const int64_t after = RssKiB();
  std::printf("list of %d files: %s in %.3f s from the request (the web API's reply included); RSS +%lld KiB, "
              "%.2f KiB per row\n",
              count, all ? "listed" : "NOT all listed", seconds, static_cast<long long>(after - before),
              static_cast<double>(after - before) / count);
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t size = (argc > 1 ? std::atoll(argv[1]) : 1024) * kMiB;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const int listFiles = argc > 3 ? std::atoi(argv[3]) : 10000;
  signal(SIGPIPE, SIG_IGN);
  if (geteuid() != 0) {
    std::printf("client_download: skipped (vsftpd runs only as root)\n");
    bench::ReportSkipped(kRow, "vsftpd runs only as root");
    return 0;
  }
  int status = 0;
  {
    DownloaderTestEnv env;
    env.SeedSettings(kFiles);
    VsftpdServer server;
    const std::string why = server.Start();
    if (!why.empty() || !env.Web().Running()) {
      std::fprintf(stderr, "client_download: %s%s\n", why.c_str(), env.Web().Error().c_str());
      bench::ReportFailed(kRow, why + env.Web().Error());
      return 1;
    }
    const fs::path root = server.UploadDir().parent_path();
    std::vector<ListedFile> files;
    for (int i = 1; i <= kFiles; ++i) {
      files.emplace_back(i, "f" + std::to_string(i) + ".bin", size, "s" + std::to_string(i));
      if (!MakeSource(root / files.back().storage, size, static_cast<uint64_t>(i))) {
        std::fprintf(stderr, "client_download: cannot write the source files\n");
        bench::ReportFailed(kRow, "cannot write the source files");
        return 1;
      }
    }
    env.SetRoutes({ListReply(files)}, {TicketReply(4, server.Port())});
    const fs::path curlOut = env.Root() / "curl";
    fs::create_directories(curlOut);
    std::printf("files: %d x %lld MiB from vsftpd on 127.0.0.1 into %s; %d rounds, best shown\n", kFiles,
                static_cast<long long>(size / kMiB), env.Root().c_str(), rounds);
    Result bestCurl, bestOurs;
    for (int round = 0; round < rounds; ++round) {
      for (int turn = 0; turn < 2; ++turn) {
        const bool ours = (turn + round) % 2 == 1;  // alternate who goes first
        const fs::path out = ours ? env.Downloads() : curlOut;
        for (int i = 1; i <= kFiles; ++i) fs::remove(out / ("f" + std::to_string(i) + ".bin"));
        sync();
        const Result r = ours ? RunClient(env, size) : RunCurl(server.Port(), curlOut);
        Result& best = ours ? bestOurs : bestCurl;
        if (r.ok && (!best.ok || r.seconds < best.seconds)) best = r;
        bool intact = true;
        for (int i = 1; round == 0 && i <= kFiles; ++i) {
          const std::string n = std::to_string(i);
          intact = intact && bench::SameFiles(root / ("s" + n), out / ("f" + n + ".bin"));
        }
        if (!r.ok || !intact) {
          std::fprintf(stderr, "client_download: %s did not fetch the files intact\n", ours ? "ours" : "curl");
          status = 1;
        }
      }
    }
    bench::Print("curl", bestCurl, kFiles * size);
    bench::Print("ours", bestOurs, kFiles * size);
    std::printf("  wall time curl/ours %.3f (goal >= 1.0)\n", bestCurl.seconds / bestOurs.seconds);
    bench::ReportTransfer(kRow, bestCurl, bestOurs, kFiles * size);
  }
  if (listFiles > 0) BenchLongList(listFiles);
  return status;
}
