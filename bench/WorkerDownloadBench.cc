// One download of a large file from a local vsftpd into a file, by our worker (the
// real vellicore-process, driven as the download client drives it) and by curl, in
// one run and onto the same disk: wall time, throughput, and CPU seconds per GiB of
// each. vsftpd runs only as root.
// Usage: worker_download_bench [MiB (1024)] [rounds (3)]
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchMeasures.h"
#include "foundation/ftp/StorageAccount.h"
#include "platform/storage/ConfigFile.h"
#include "tests/fixtures/VsftpdServer.h"
#include "tests/worker/DownloadClientStandIn.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int64_t kMiB = 1 << 20;

using Result = bench::Measure;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool MakeSource(const fs::path& path, int64_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::vector<uint64_t> block(4 * kMiB / 8);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int64_t done = 0; done < size; done += 4 * kMiB) {
    for (auto& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    if (write(fd, block.data(), block.size() * 8) != static_cast<ssize_t>(block.size() * 8)) return false;
  }
  const struct passwd* ftp = getpwnam("ftp");
  const bool owned = ftp && fchown(fd, ftp->pw_uid, ftp->pw_gid) == 0;
  return close(fd) == 0 && owned;
}

void Warm(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(8 * kMiB);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
  }
}

Result RunCurl(uint16_t port, const fs::path& target) {
  const std::string url = "ftp://127.0.0.1:" + std::to_string(port) + "/up/big.bin";
  std::vector<std::string> args{"curl", "-sS", "--user", "anonymous:bench", "-o", target.string(), url};
  return bench::RunToEnd(args);
}

Result RunWorker(uint16_t port, const fs::path& target, int64_t size) {
  Result result;
  DownloadClientStandIn client(VELLICORE_WORKER_PATH);
  if (!client.StartWorker(1) || !client.WaitForHello(10000)) return result;
  const double cpuBefore = bench::ProcessCpuSeconds(client.WorkerPid());
  const auto record = MakeJobRecord(target.string(), u"up/big.bin", 1, size, "127.0.0.1", port);
  const auto start = Clock::now();
  if (client.SendJob(record) != 1) return result;
  const auto watch = client.WatchJob(600000, 2);
  result.seconds = Seconds(Clock::now() - start);
  result.cpuSeconds = bench::ProcessCpuSeconds(client.WorkerPid()) - cpuBefore;
  result.ok = watch.end == DownloadClientStandIn::WatchEnd::kDone;
  client.SendQuit();
  client.WaitForWorkerEnd(10000);
  return result;
}

void Print(const char* name, const Result& r, int64_t size) {
  const double gib = static_cast<double>(size) / (1024.0 * kMiB);
  std::printf("  %-7s %7.3f s  %8.1f MB/s  CPU %6.3f s  %6.3f CPU s/GiB%s\n", name, r.seconds,
              static_cast<double>(size) / 1e6 / r.seconds, r.cpuSeconds, r.cpuSeconds / gib, r.ok ? "" : "  FAILED");
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t size = (argc > 1 ? std::atoll(argv[1]) : 1024) * kMiB;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (geteuid() != 0) {
    std::printf("worker_download: skipped (vsftpd runs only as root)\n");
    return 0;
  }
  char pattern[] = "/tmp/vellicore-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path folder = pattern;
  setenv("VELLICORE_RUNTIME_DIR", (folder / "run").c_str(), 1);
  setenv("VELLICORE_CONFIG_DIR", (folder / "config").c_str(), 1);
  platform::ConfigFile::Save(platform::ClientConfigPath(),
                             {{kStorageUserKey, "anonymous"}, {kStoragePasswordKey, "bench-password16"}});
  const fs::path out = folder / "out";  // same file system as the server's folder
  fs::create_directories(out);

  int status = 0;
  {
    VsftpdServer server;
    const std::string why = server.Start();
    if (!why.empty()) {
      std::fprintf(stderr, "worker_download: %s\n", why.c_str());
      fs::remove_all(folder);
      return 1;
    }
    const fs::path source = server.UploadDir() / "big.bin";
    if (!MakeSource(source, size)) {
      std::fprintf(stderr, "worker_download: cannot write the source file\n");
      fs::remove_all(folder);
      return 1;
    }
    Warm(source);
    std::printf("file: %lld MiB from vsftpd on 127.0.0.1 into %s; %d rounds, best shown\n",
                static_cast<long long>(size / kMiB), out.c_str(), rounds);
    Result bestCurl, bestOurs;
    for (int round = 0; round < rounds; ++round) {
      for (int turn = 0; turn < 2; ++turn) {
        const bool ours = (turn + round) % 2 == 1;  // alternate who goes first
        const fs::path target = out / (ours ? "ours.bin" : "curl.bin");
        fs::remove(target);
        sync();
        const Result r = ours ? RunWorker(server.Port(), target, size) : RunCurl(server.Port(), target);
        Result& best = ours ? bestOurs : bestCurl;
        if (r.ok && (!best.ok || r.seconds < best.seconds)) best = r;
        if (!r.ok || (round == 0 && !bench::SameFiles(source, target))) {
          std::fprintf(stderr, "worker_download: %s did not fetch the file intact\n", ours ? "ours" : "curl");
          status = 1;
        }
        fs::remove(target);
      }
    }
    Print("curl", bestCurl, size);
    Print("ours", bestOurs, size);
    std::printf("  throughput ours/curl %.3f (goal >= 0.9)\n", bestCurl.seconds / bestOurs.seconds);
  }
  fs::remove_all(folder);
  return status;
}
