// The library road of a download, through the grid stand-in library: what the worker
// asks it, what it publishes for each answer, and when it falls back to FTP.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "platform/TickCount.h"
#include "tests/fixtures/LoopbackPorts.h"
#include "tests/fixtures/VsftpdServer.h"
#include "tests/worker/WorkerTestSupport.h"

namespace worker_test {
namespace {

using WatchEnd = DownloadClientStandIn::WatchEnd;
// The hash sent in every job; it must appear verbatim in the library's start arguments.
constexpr char kHash[] = "9f86d081884c7d659a2feaa0c55ad015";

// getline drops the newline at the end of each line, so a log ending in a newline gives no empty
// last element.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The records the watch saw once the job had begun.
std::vector<_WORKER_STATUS> Published(const DownloadClientStandIn::Watch& watch) {
  std::vector<_WORKER_STATUS> records;
  for (const auto& record : watch.seen) {
    // State NONE is what the memory holds before the job is taken up, so dropping it leaves only
    // what the job published.
    if (record.state != WORKER_STATE_NONE) records.push_back(record);
  }
  return records;
}

class WorkerGridTest : public WorkerTest {
 protected:
  void SetUp() override {
    UseGridFolder();
    ASSERT_TRUE(StartWorker());
  }

  // The script file's name matches the key upf.bin, which the start arguments show derived from
  // the storage path up/f.bin.
  void Script(const std::string& text) { ASSERT_TRUE(WriteFile(GridFolder() / "upf.bin.script", text)); }

  _DOWNFILE_INFO_PARAM Job(int64_t size, uint16_t ftpPort) {
    // sizeof kHash counts the terminating zero, so one is subtracted, and the 32 characters are
    // widened one by one to UTF-16.
    const std::u16string hash(kHash, kHash + sizeof kHash - 1);
    // File number 31 shows up as job=31 in the start arguments.
    return MakeJobRecord(Target().string(), u"up/f.bin", 31, size, "127.0.0.1", ftpPort, hash);
  }
  fs::path Target() const { return Downloads() / "f.bin"; }

  // Waits until the stand-in has been told to end the transfer.
  bool WaitForEnd() {
    // Polls the calls log for about 2 s (200 rounds of 10 ms); the search needs a newline before
    // "end", so end is never matched as the first line.
    for (int i = 0; i < 200; ++i) {
      if (GridCalls().find("\nend\n") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Its port is given as the FTP port of every job; Accept returning -1 within its timeout shows
  // the worker never connected.
  LoopbackListener ftp_;  // a connection here would mean an FTP attempt
};

TEST_F(WorkerGridTest, AFileTheLibraryFindsCompleteIsDoneAtOnceWithoutFtp) {
  Script("start -1\n");
  // 0x1'0000'0005 is 4 294 967 301 bytes, a size that does not fit in 32 bits.
  EXPECT_EQ(client_.SendJob(Job(0x1'0000'0005, ftp_.Port())), 1);
  // A 20 ms interval, so short-lived progress records are not missed.
  const auto watch = client_.WatchJob(10000, 20);
  ASSERT_EQ(watch.end, WatchEnd::kDone) << Describe(watch);
  EXPECT_EQ(watch.last.kind, WORKER_KIND_NONE);
  EXPECT_EQ(ftp_.Accept(700), -1);
  // The arguments, as the library receives them: tag, grid address, the key without
  // "/", the job id, the local path, the hash and the 64-bit size in two halves.
  const std::string expected = "start service=vellicore address=127.0.0.1:5588 key=upf.bin job=31 path=" +
                               Target().string() + " hash=" + kHash + " size=4294967301 extra=|| -> -1";
  // Exactly one call: a file found complete at start leads to neither a poll nor an end.
  EXPECT_EQ(Lines(GridCalls()), std::vector<std::string>{expected});
}

TEST_F(WorkerGridTest, ProgressEvery500MsThenDoneAndOneEnd) {
  // Four poll answers yield three published records below: two progress records and one done
  // record.
  Script("poll 0 2 2 3\n");
  EXPECT_EQ(client_.SendJob(Job(4096, ftp_.Port())), 1);
  const auto watch = client_.WatchJob(10000, 20);
  ASSERT_EQ(watch.end, WatchEnd::kDone) << Describe(watch);
  const auto records = Published(watch);
  ASSERT_EQ(records.size(), 3u) << Describe(watch);
  EXPECT_EQ(records[0].state, WORKER_STATE_PROGRESS);
  EXPECT_EQ(records[0].fileBytes, 2048);
  EXPECT_EQ(records[1].state, WORKER_STATE_PROGRESS);
  EXPECT_EQ(records[1].fileBytes, 3072);
  EXPECT_EQ(records[1].speed, 100);
  EXPECT_EQ(records[2].state, WORKER_STATE_DONE);
  EXPECT_EQ(records[2].runBytes, 4096);
  for (const auto& record : records) EXPECT_EQ(record.kind, WORKER_KIND_LIBRARY);
  // Consecutive progress heartbeats at least 400 ms apart show the roughly 500 ms publishing pace.
  EXPECT_GE(platform::TickDiff(records[1].heartbeat, records[0].heartbeat), 400);
  ASSERT_TRUE(WaitForEnd());
  const auto calls = Lines(GridCalls());
  // The start line is skipped; after done, the transfer is ended exactly once.
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()),
            (std::vector<std::string>{"poll -> 0", "poll -> 2", "poll -> 2", "poll -> 3", "end"}));
  EXPECT_EQ(ftp_.Accept(300), -1);
}

TEST_F(WorkerGridTest, ALibraryErrorIsState3WithoutFtp) {
  // After a progress answer of 2, the answer 4 ends the job with kError, and no FTP attempt
  // follows.
  Script("poll 2 4\n");
  EXPECT_EQ(client_.SendJob(Job(4096, ftp_.Port())), 1);
  const auto watch = client_.WatchJob(10000, 20);
  EXPECT_EQ(watch.end, WatchEnd::kError) << Describe(watch);
  EXPECT_EQ(watch.last.kind, WORKER_KIND_LIBRARY);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ftp_.Accept(700), -1);
}

TEST_F(WorkerGridTest, AStopDuringTheLibraryPhaseEndsItWithoutAnotherState) {
  Script("poll 2\n");  // progress for ever
  EXPECT_EQ(client_.SendJob(Job(1 << 20, ftp_.Port())), 1);
  // Waits about 2 s at most for the first progress record before stopping.
  for (int i = 0; i < 200 && client_.ReadStatus()->state != WORKER_STATE_PROGRESS; ++i) client_.Pump(10);
  EXPECT_EQ(client_.SendStop(), 1);
  ASSERT_TRUE(WaitForEnd());
  // Compared with a record read 1.2 s later: the same heartbeat and a state still at progress mean
  // nothing was published after the stop.
  const auto atStop = client_.ReadStatus();
  client_.Pump(1200);
  const auto later = client_.ReadStatus();
  EXPECT_EQ(later->state, WORKER_STATE_PROGRESS);
  EXPECT_EQ(later->heartbeat, atStop->heartbeat);
  EXPECT_EQ(ftp_.Accept(100), -1);
}

TEST_F(WorkerGridTest, TheGridFolderServesTheFileWithRealProgress) {
  const std::string bytes = PatternBytes(2 * kMiB + kMiB / 2, 20);
  ASSERT_TRUE(WriteFile(GridFolder() / "upf.bin", bytes));
  EXPECT_EQ(client_.SendJob(Job(static_cast<int64_t>(bytes.size()), ftp_.Port())), 1);
  const auto watch = client_.WatchJob(15000, 20);
  ASSERT_EQ(watch.end, WatchEnd::kDone) << Describe(watch);
  EXPECT_EQ(watch.last.kind, WORKER_KIND_LIBRARY);
  EXPECT_EQ(watch.last.fileBytes, static_cast<int64_t>(bytes.size()));
  std::vector<int64_t> progress;
  for (const auto& record : Published(watch)) {
    if (record.state == WORKER_STATE_PROGRESS) progress.push_back(record.fileBytes);
  }
  // Progress appears at whole MiB marks only; the last half MiB shows only in the done record.
  EXPECT_EQ(progress, (std::vector<int64_t>{kMiB, 2 * kMiB}));
  EXPECT_TRUE(FileHolds(Target(), bytes));

  // The same job again: the library finds the file complete.
  EXPECT_EQ(client_.SendJob(Job(static_cast<int64_t>(bytes.size()), ftp_.Port())), 1);
  const auto again = client_.WatchJob(10000, 20);
  EXPECT_EQ(again.end, WatchEnd::kDone) << Describe(again);
  // Kind NONE, as with the start answer -1, marks a file found complete without a transfer.
  EXPECT_EQ(again.last.kind, WORKER_KIND_NONE);
  EXPECT_EQ(ftp_.Accept(300), -1);
}

TEST_F(WorkerGridTest, WhenTheLibraryCannotServeTheFileFtpResumesFromTheLocalSize) {
  VsftpdServer server;
  const std::string why = server.Start();
  // A server that cannot start skips the test, except when running as root, where it is a failure.
  if (!why.empty()) {
    if (geteuid() != 0) GTEST_SKIP() << why;
    FAIL() << why;
  }
  const std::string bytes = PatternBytes(3 * kMiB, 21);
  ASSERT_TRUE(server.PutFile("f.bin", bytes));
  const struct {
    const char* script;
    int64_t localBytes;
    std::vector<std::string> calls;  // after the start
  } cases[] = {
      {"start -5\n", kMiB, {}},
      {"start -2\n", 0, {}},
      {"poll 2 7\n", 2 * kMiB + 3, {"poll -> 2", "poll -> 7", "end"}},
  };
  // Each case leaves a local prefix of the file (1 MiB, none, 2 MiB + 3 bytes) and the library
  // gives up; FTP must then resume at exactly that prefix, shown by the REST in the server log.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Script(c.script);
    // The calls log is removed so each case sees only its own calls.
    fs::remove(GridFolder() / "calls.log");
    ASSERT_TRUE(WriteFile(Target(), bytes.substr(0, static_cast<size_t>(c.localBytes))));
    EXPECT_EQ(client_.SendJob(Job(static_cast<int64_t>(bytes.size()), server.Port())), 1);
    const auto watch = client_.WatchJob(20000, 20);
    EXPECT_EQ(watch.end, WatchEnd::kDone) << Describe(watch);
    EXPECT_EQ(watch.last.kind, WORKER_KIND_FTP);
    EXPECT_TRUE(FileHolds(Target(), bytes));
    EXPECT_NE(server.Log().find("\"REST " + std::to_string(c.localBytes) + "\""), std::string::npos);
    const auto calls = Lines(GridCalls());
    ASSERT_FALSE(calls.empty());
    // Only calls after the start line are compared; the start failures are followed by neither a
    // poll nor an end.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()), c.calls);
  }
}

}  // namespace
}  // namespace worker_test
