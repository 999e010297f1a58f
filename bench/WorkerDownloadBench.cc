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

#include "bench/TransferBench.h"
#include "foundation/ftp/StorageAccount.h"
#include "platform/storage/ConfigFile.h"
#include "tests/fixtures/VsftpdServer.h"
#include "tests/worker/DownloadClientStandIn.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::kMiB;
using bench::Result;

// The 0.9 is the same goal the summary line prints for throughput.
const bench::Row kRow{"1 GiB by one worker from vsftpd", "curl", true, 0.9};

// The server serves it as its own user's file.
bool MakeSource(const fs::path& path, int64_t size) {
  // Fails when there is no "ftp" account or when chown fails, which needs root.
  const struct passwd* ftp = getpwnam("ftp");
  return bench::MakeSourceFile(path, size) && ftp && chown(path.c_str(), ftp->pw_uid, ftp->pw_gid) == 0;
}

// Reads the whole file in 8 MiB pieces and discards them, so the page cache holds it and neither
// side pays the first disk read.
void Warm(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(8 * kMiB);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
  }
}

Result RunCurl(uint16_t port, const fs::path& target) {
  // Logs in anonymously and fetches up/big.bin into target.
  const std::string url = "ftp://127.0.0.1:" + std::to_string(port) + "/up/big.bin";
  return bench::RunTimed({"curl", "-sS", "--user", "anonymous:bench", "-o", target.string(), url});
}


// Only the worker's CPU is measured, read from its pid before and after the job, so this process's
// own waiting is not counted.
Result RunWorker(uint16_t port, const fs::path& target, int64_t size) {
  Result result;
  DownloadClientStandIn client(VELLICORE_WORKER_PATH);
  // The worker must say hello within 10 seconds; otherwise the default Result is returned.
  if (!client.StartWorker(1) || !client.WaitForHello(10000)) return result;
  const double cpuBefore = bench::ProcessCpuSeconds(client.WorkerPid());
  const auto record = MakeJobRecord(target.string(), u"up/big.bin", 1, size, "127.0.0.1", port);
  const auto start = Clock::now();
  // Any answer other than 1 ends the run without timing.
  if (client.SendJob(record) != 1) return result;
  // Waits up to 600000 ms for the job to end.
  const auto watch = client.WatchJob(600000, 2);
  result.seconds = bench::Seconds(Clock::now() - start);
  result.cpuSeconds = bench::ProcessCpuSeconds(client.WorkerPid()) - cpuBefore;
  result.ok = watch.end == DownloadClientStandIn::WatchEnd::kDone;
  // The worker is told to quit and awaited after measurement, so its shutdown is not timed.
  client.SendQuit();
  client.WaitForWorkerEnd(10000);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const auto [size, rounds] = bench::ParseArguments(argc, argv);
  const fs::path folder = bench::PrepareVsftpdRun("worker_download", kRow);
  if (folder.empty()) return geteuid() == 0 ? 1 : 0;
  // Writes the client config's storage login before the server or any worker starts.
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
      bench::ReportFailed(kRow, why);
      fs::remove_all(folder);
      return 1;
    }
    const fs::path source = server.UploadDir() / "big.bin";
    if (!MakeSource(source, size)) {
      std::fprintf(stderr, "worker_download: cannot write the source file\n");
      bench::ReportFailed(kRow, "cannot write the source file");
      fs::remove_all(folder);
      return 1;
    }
    Warm(source);
    std::printf("file: %lld MiB from vsftpd on 127.0.0.1 into %s; %d rounds, best shown\n",
                static_cast<long long>(size / kMiB), out.c_str(), rounds);
    Result bestCurl, bestOurs;
    const bool ok = bench::BestOfRounds(rounds, [&](bool ours, int round) {
      const fs::path target = out / (ours ? "ours.bin" : "curl.bin");
      // Each run writes a new file: the target is removed before the run and again after it.
      fs::remove(target);
      Result r = ours ? RunWorker(server.Port(), target, size) : RunCurl(server.Port(), target);
      // Only round 0 compares the fetched file with the source.
      if (r.ok && round == 0 && !bench::SameFiles(source, target)) r.ok = false;
      if (!r.ok) std::fprintf(stderr, "worker_download: %s did not fetch the file intact\n", ours ? "ours" : "curl");
      fs::remove(target);
      return r;
    }, bestCurl, bestOurs);
    if (!ok) status = 1;
    bench::Print("curl", bestCurl, size);
    bench::Print("ours", bestOurs, size);
    // Both sides move the same size, so curl's seconds over ours equals our throughput over
    // curl's. For example, 10/11 gives 0.909, which meets 0.9.
    std::printf("  throughput ours/curl %.3f (goal >= 0.9)\n", bestCurl.seconds / bestOurs.seconds);
    bench::ReportTransfer(kRow, bestCurl, bestOurs, size);
  }
  fs::remove_all(folder);
  return status;
}
