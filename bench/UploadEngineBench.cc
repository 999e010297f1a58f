// One upload of a large file to a local vsftpd with the storage login, by our upload
// engine (the real CUploadEngine, its storage check answered 404 by the web-API
// stand-in, its messages handled by a window of the message layer that works out
// the dialog's figures for each) and by curl -T, in one run, alternating who goes
// first: wall time, throughput, and CPU seconds per GiB of each, best of the rounds.
// vsftpd runs only as root.
// Usage: upload_engine_bench [MiB (1024)] [rounds (3)]
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/TransferBench.h"
#include "foundation/SystemHelpers.h"
#include "platform/TickCount.h"
#include "platform/messages/MessageLoop.h"
#include "platform/messages/Window.h"
#include "tests/fixtures/SameFileBytes.h"
#include "tests/fixtures/VsftpdServer.h"
#include "tests/fixtures/WebApiStandIn.h"
#include "uploader/UploadEngine.h"
#include "uploader/UploadFigures.h"
#include "uploader/UploadMessages.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Both curl and the engine log in with this password and the storage user.
constexpr char kPassword[] = "bench-password16";

using bench::kMiB;
using bench::Result;

// The 1.0 is the same goal the summary line prints for curl's time over ours.
const bench::Row kRow{"1 GiB upload by the upload engine to vsftpd", "curl -T", true, 1.0};

// Uploads the source to the named file at the server's root; RunTimed measures curl's run.
Result RunCurl(uint16_t port, const fs::path& source, const std::string& name) {
  const std::string url = "ftp://127.0.0.1:" + std::to_string(port) + "/" + name;
  return bench::RunTimed({"curl", "-sS", "--user", std::string(VsftpdServer::kStorageUser) + ":" + kPassword, "-T",
                          source.string(), url});
}

// What the dialog works out for each progress message: the row's and the run's texts.
void DialogFigures(int64_t counter, int64_t size, uint32_t startTick) {
  // The speed is the counter over the ticks elapsed since RunOurs started, the same base for every
  // message.
  const double speed = TransferSpeed(counter, platform::TickCount() - startTick);
  std::u16string number, unit;
  const std::u16string row = FormatShellByteSize(counter) + u"/" + FormatShellByteSize(size);
  const auto remaining = RemainingTimeText(size, counter, speed);
  const std::u16string done = FormatByteSize(number, unit, double(counter));
  const std::u16string total = FormatByteSize(number, unit, double(size));
  // The speed's formatted text is discarded; only the work of producing it is part of the run.
  FormatByteSize(number, unit, speed);
  // The figures are only tested for emptiness or a negative percent, so they are computed but not
  // kept; an error line appears when any comes back empty.
  if (row.empty() || done.empty() || total.empty() || PercentOf(counter, size) < 0 || (remaining && remaining->isEmpty())) {
    std::fprintf(stderr, "upload_engine: no figures\n");
  }
}

// Wall time runs from StartUpload until the message loop returns. CPU time comes from
// getrusage(RUSAGE_SELF), which counts every thread of this process, the engine's included.
Result RunOurs(uint16_t port, const WebApiSettings& webApi, const fs::path& source, int64_t size,
               const std::string& name) {
  Result result;
  const uint32_t startTick = platform::TickCount();
  // The handler captures result, size and startTick by reference; the window is destroyed before
  // RunOurs returns.
  const platform::WindowHandle window = platform::CreateWindow("", [&](const platform::Message& m) -> intptr_t {
    switch (m.message) {
      case WM_TRANSFER_PROGRESS:
        // The 64-bit byte counter arrives split over wParam and lParam.
        DialogFigures(JoinParts(m.wParam, m.lParam), size, startTick);
        return 0;
      case WM_TRANSFER_END:
        // Only the done end code sets ok; any other end code leaves it false.
        result.ok = m.wParam == TRANSFER_END_DONE;
        platform::PostQuitMessage(0);
        return 0;
      // A stop ends the loop without setting ok.
      case WM_TRANSFER_STOPPED:
        platform::PostQuitMessage(0);
        return 0;
      default:
        return 0;
    }
  });
  // When the window cannot be created, the untouched Result is returned.
  if (!window) return result;
  _TRANSFER_DESC desc;
  desc.fileNo = 1;
  desc.localPath = source.string();
  desc.remoteName = name;
  desc.serverAddress = "127.0.0.1";
  desc.user = VsftpdServer::kStorageUser;
  desc.password = kPassword;
  desc.port = port;
  desc.fileSize = size;
  rusage before{}, after{};
  {
    // The engine lives only in this block, so it is shut down and destroyed before its target
    // window is destroyed.
    CUploadEngine engine;
    engine.SetTargetWindow(window);
    engine.SetWebApiSettings(webApi);
    getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    engine.StartUpload(desc);
    platform::RunMessageLoop();
    result.seconds = bench::Seconds(Clock::now() - start);
    getrusage(RUSAGE_SELF, &after);
    // Shutdown comes after both measurements, so its cost is outside the figures.
    engine.Shutdown();
  }
  platform::DestroyWindow(window);
  result.cpuSeconds = bench::CpuSeconds(after) - bench::CpuSeconds(before);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // The defaults are 1024 MiB and 3 rounds; size is in bytes, as the MiB division below shows.
  const auto [size, rounds] = bench::ParseArguments(argc, argv);
  const fs::path folder = bench::PrepareVsftpdRun("upload_engine", kRow);
  // An empty folder means no run: it exits 1 as root and 0 otherwise, since vsftpd runs only as
  // root.
  if (folder.empty()) return geteuid() == 0 ? 1 : 0;
  const fs::path source = folder / "big.bin";  // same file system as the server's folder

  int status = 0;
  {
    WebApiStandIn web;
    VsftpdServer server({VsftpdLogin::kStorageAccount, 0});
    // The server is started only once the web server runs; why holds the first failure and is
    // empty on success.
    const std::string why = web.Running() ? server.Start() : web.Error();
    // The upload route answers error 404; only then is the source file written.
    if (!why.empty() || !web.SetRoutes(R"({"/api/client/nimbrel_api_upload.php": {"json": {"error": "404"}}})") ||
        !bench::MakeSourceFile(source, size)) {
      std::fprintf(stderr, "upload_engine: %s\n", why.empty() ? "cannot set up" : why.c_str());
      bench::ReportFailed(kRow, why.empty() ? "cannot set up" : why);
      fs::remove_all(folder);
      return 1;
    }
    // Points the engine's web API calls at the local server and its CA file.
    WebApiSettings webApi;
    webApi.host = web.Host();
    webApi.caFile = WebApiStandIn::CaFile();
    std::printf("file: %lld MiB to vsftpd on 127.0.0.1 from %s; %d rounds, best shown\n",
                static_cast<long long>(size / kMiB), source.c_str(), rounds);
    Result bestCurl, bestOurs;
    const bool ok = bench::BestOfRounds(rounds, [&](bool ours, int round) {
      // Each side writes its own remote name, which includes the size, for example
      // "ours_1073741824".
      const std::string name = (ours ? "ours_" : "curl_") + std::to_string(size);
      const fs::path stored = server.UploadDir() / name;
      Result r = ours ? RunOurs(server.Port(), webApi, source, size, name) : RunCurl(server.Port(), source, name);
      // Contents are compared only in round 0; later rounds are timed without the full-file
      // comparison.
      if (r.ok && round == 0 && !SameFileBytes(source, stored)) r.ok = false;
      if (!r.ok) std::fprintf(stderr, "upload_engine: %s did not store the file intact\n", ours ? "ours" : "curl");
      std::error_code ignored;
      // The stored file goes after every run so the next upload creates it anew; a failed removal
      // is ignored.
      fs::remove(stored, ignored);
      return r;
    }, bestCurl, bestOurs);
    if (!ok) status = 1;
    bench::Print("curl", bestCurl, size);
    bench::Print("ours", bestOurs, size);
    // Above 1.0 means ours was faster: curl 10 s over ours 8 s gives 1.250.
    std::printf("  curl's time / ours %.3f (goal >= 1.0)\n", bestCurl.seconds / bestOurs.seconds);
    bench::ReportTransfer(kRow, bestCurl, bestOurs, size);
  }
  fs::remove_all(folder);
  return status;
}
