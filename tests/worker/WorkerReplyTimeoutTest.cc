// The worker's download jobs in this process, with the control connection's reply
// limit cut short: a server that stops answering fails the job (state 5) instead
// of leaving it at state 0 for ever, and a transfer whose data keeps moving for
// longer than the limit is not cut off by it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "tests/worker/ScriptedDownload.h"
#include "worker/FileDownload.h"
#include "worker/GridLibrary.h"
#include "foundation/WorkerStatusMemory.h"

namespace worker_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kReplyLimit = 1000ms;

class WorkerReplyTimeoutTest : public WorkerTest {
 protected:
  void SetUp() override {
    std::string error;
    // The grid stand-in built beside the worker; without a grid folder it sends
    // every job on to FTP.
    grid_ = GridLibrary::Load((fs::path(VELLICORE_WORKER_PATH).parent_path() / kGridLibraryFileName).string(), &error);
    ASSERT_TRUE(grid_) << error;
    const std::string memoryName = "smid_reply-test_" + std::to_string(getpid());
    memory_ = StatusMemory::Create(memoryName, &error);
    ASSERT_TRUE(memory_) << error;
    clientMemory_ = StatusMemory::Open(memoryName, &error);
    ASSERT_TRUE(clientMemory_) << error;
    FtpDownloadOptions options;
    options.controlReplyTimeout = kReplyLimit;
    download_ = std::make_unique<CFileDownload>(*grid_, StorageAccount{kStorageUser, kStoragePassword}, options);
    download_->SetStatusMemory(memory_.get());
  }

  void TearDown() override {
    if (download_) download_->Shutdown();
  }

  void Start(const ScriptedFtpServer& server, int64_t size) {
    download_->StartJob(
        MakeJobRecord((Downloads() / "f.bin").string(), u"up/f.bin", 9, size, "127.0.0.1", server.Port()));
  }

  // The state once it is final (4 or 5), or the last one read after `timeout`.
  int32_t FinalState(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    int32_t state = WORKER_STATE_NONE;
    while (Clock::now() < end) {
      if (const auto record = clientMemory_->Read()) state = record->state;
      if (state == WORKER_STATE_DONE || state == WORKER_STATE_FAILED) break;
      std::this_thread::sleep_for(20ms);
    }
    return state;
  }

  std::unique_ptr<GridLibrary> grid_;
  std::unique_ptr<StatusMemory> memory_;
  std::unique_ptr<StatusMemory> clientMemory_;
  std::unique_ptr<CFileDownload> download_;
};

TEST_F(WorkerReplyTimeoutTest, AServerThatFallsSilentFailsTheJob) {
  const struct {
    const char* what;
    Steps script;  // then silence, the connection left open
  } cases[] = {
      {"a greeting that never comes", {}},
      {"no answer to USER", {S::Send("220 ready\r\n"), S::Expect(std::string("USER ") + kStorageUser)}},
      {"no answer to PASV", LoginUpToPasv()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedFtpServer server(c.script);
    const auto started = Clock::now();
    Start(server, 1000);
    EXPECT_EQ(FinalState(10s), WORKER_STATE_FAILED);
    EXPECT_GE(Clock::now() - started, kReplyLimit);
    EXPECT_TRUE(server.WaitForScript(5000)) << server.Failure();
    EXPECT_TRUE(server.WaitForClientClose(5000));
  }
}

TEST_F(WorkerReplyTimeoutTest, DataThatKeepsMovingLongerThanTheLimitFinishes) {
  constexpr int kPieces = 25;
  constexpr auto kPieceGap = 100ms;  // 2.5 s of data in all
  const std::string bytes = PatternBytes(kPieces * 4096, 16);
  DataPeer data;
  // The final reply comes once the last piece has gone out; until then RETR's
  // reply is awaited for far longer than the limit.
  ScriptedFtpServer server(Dialogue(PasvNumbers("127,0,0,1", data.Port()), "up/f.bin",
                                    {S::Pause(2600), S::Send("226 Transfer complete\r\n"), S::Expect("QUIT")}),
                           10000);
  Start(server, static_cast<int64_t>(bytes.size()));
  ASSERT_TRUE(data.Accept()) << server.Failure();
  for (int i = 0; i < kPieces; ++i) {
    ASSERT_TRUE(data.Send(bytes.substr(i * 4096, 4096)));
    std::this_thread::sleep_for(kPieceGap);
  }
  data.Close();
  EXPECT_EQ(FinalState(10s), WORKER_STATE_DONE);
  EXPECT_TRUE(FileHolds(Downloads() / "f.bin", bytes));
  EXPECT_TRUE(server.WaitForScript(10000)) << server.Failure();
}

}  // namespace
}  // namespace worker_test
