// Downloads by the real worker from a real vsftpd: a large file lands byte for byte,
// a killed worker's partial file is resumed by the next one, and every way the
// server can fall short ends the job failed, never done.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/fixtures/LoopbackPorts.h"
#include "tests/fixtures/VsftpdServer.h"
#include "tests/worker/WorkerTestSupport.h"

namespace worker_test {
namespace {

using WatchEnd = DownloadClientStandIn::WatchEnd;
// 120 s for the 256 MiB jobs, against the 30 s that Run uses by default.
constexpr uint32_t kLargeWatchMs = 120000;

class WorkerVsftpdTest : public WorkerTest {
 protected:
  void SetUp() override {
    START_VSFTPD_OR_SKIP(server_);
  }

  _DOWNFILE_INFO_PARAM Job(const std::string& localName, const std::u16string& remoteName, int64_t size) {
    return MakeJobRecord((Downloads() / localName).string(), remoteName, 31, size, "127.0.0.1", server_.Port());
  }

  // Sends `record` to the started worker and watches the job to its end.
  DownloadClientStandIn::Watch Run(const _DOWNFILE_INFO_PARAM& record, uint32_t watchMs = 30000) {
    // Expects the job to be sent, then returns the watch of that job for the caller to judge.
    EXPECT_EQ(client_.SendJob(record), 1);
    return client_.WatchJob(watchMs, 100);
  }

  VsftpdServer server_;
};

TEST_F(WorkerVsftpdTest, A256MiBFileLandsByteIdentical) {
  const std::string bytes = PatternBytes(256 * kMiB, 1);
  ASSERT_TRUE(server_.PutFile("big.bin", bytes));
  ASSERT_TRUE(StartWorker());
  // With no local file, fileBytes and runBytes both have to reach 256 * kMiB = 268435456.
  const auto watch = Run(Job("big.bin", u"up/big.bin", 256 * kMiB), kLargeWatchMs);
  ASSERT_EQ(watch.end, WatchEnd::kDone) << Describe(watch);
  EXPECT_EQ(watch.last.kind, WORKER_KIND_FTP);
  EXPECT_EQ(watch.last.fileBytes, 256 * kMiB);
  EXPECT_EQ(watch.last.runBytes, 256 * kMiB);
  EXPECT_TRUE(FileHolds(Downloads() / "big.bin", bytes));
  const std::string log = server_.Log();
  // The server's log must show binary mode, a resume from 0 and the remote name exactly as given.
  EXPECT_NE(log.find("\"TYPE I\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"REST 0\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"RETR up/big.bin\""), std::string::npos) << log;
  // The account comes from the configuration file, never from the command line.
  const std::string commandLine = ReadFile("/proc/" + std::to_string(client_.WorkerPid()) + "/cmdline");
  EXPECT_EQ(commandLine.find(kStoragePassword), std::string::npos);
}

TEST_F(WorkerVsftpdTest, AKilledWorkersPartialFileIsResumedByTheNextWorker) {
  const int64_t size = 256 * kMiB;
  const std::string bytes = PatternBytes(size, 2);
  ASSERT_TRUE(server_.PutFile("big.bin", bytes));
  const fs::path target = Downloads() / "big.bin";
  ASSERT_TRUE(StartWorker());
  EXPECT_EQ(client_.SendJob(Job("big.bin", u"up/big.bin", size)), 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls every 500 microseconds, so the kill comes soon after half the file, 134217728 bytes, is
  // on disk.
  while (SizeOf(target) < size / 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  client_.KillWorker();
  const int64_t partial = SizeOf(target);
  ASSERT_GE(partial, size / 2);
  // The partial must be from half up to, but not including, the size, or there is nothing left to
  // resume.
  ASSERT_LT(partial, size) << "the download ended before the worker was killed";

  // A new worker, with job id 78, takes the same record.
  ASSERT_TRUE(StartWorker(78));
  const auto watch = Run(Job("big.bin", u"up/big.bin", size), kLargeWatchMs);
  ASSERT_EQ(watch.end, WatchEnd::kDone) << Describe(watch);
  EXPECT_EQ(watch.last.fileBytes, size);
  // runBytes counts only this run's bytes, so it is size - partial, and the REST sent carries
  // partial itself.
  EXPECT_EQ(watch.last.runBytes, size - partial);
  EXPECT_NE(server_.Log().find("\"REST " + std::to_string(partial) + "\""), std::string::npos);
  EXPECT_TRUE(FileHolds(target, bytes));
}

TEST_F(WorkerVsftpdTest, ResumesFromTheLocalFileOrFinishesWithoutConnecting) {
  const std::string bytes = PatternBytes(3 * kMiB + 17, 3);
  ASSERT_TRUE(server_.PutFile("f.bin", bytes));
  ASSERT_TRUE(StartWorker());
  const struct {
    const char* name;
    int64_t localBytes;
    int32_t port;  // 0: the server's
    const char* rest;
  } cases[] = {
      {"nothing local yet", -1, 0, "\"REST 0\""},
      {"a local first part", kMiB + 5, 0, "\"REST 1048581\""},
      // Whole already: no connection at all (the port refuses one).
      {"the whole file local", 3 * kMiB + 17, -1, nullptr},
  };
  RefusedPort refused;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = Downloads() / "f.bin";
    // Each case starts from no local file or from exactly the first localBytes. For example, kMiB
    // + 5 = 1048581 is the offset the REST must carry.
    fs::remove(target);
    if (c.localBytes >= 0) {
      ASSERT_TRUE(WriteFile(target, bytes.substr(0, static_cast<size_t>(c.localBytes))));
    }
    _DOWNFILE_INFO_PARAM record = Job("f.bin", u"up/f.bin", static_cast<int64_t>(bytes.size()));
    // Only the whole-file case points the record at the refused port, so done there means no
    // connection was needed.
    if (c.port < 0) record.port = refused.Port();
    const auto watch = Run(record);
    EXPECT_EQ(watch.end, WatchEnd::kDone) << Describe(watch);
    EXPECT_TRUE(FileHolds(target, bytes));
    if (c.rest) {
      EXPECT_NE(server_.Log().find(c.rest), std::string::npos);
    }
  }
}

TEST_F(WorkerVsftpdTest, EveryShortfallEndsFailedNeverDone) {
  const std::string bytes = PatternBytes(2 * kMiB, 4);
  // short.bin holds 1 MiB while every job asks for 2 MiB, so that server file runs out before the
  // size is reached.
  ASSERT_TRUE(server_.PutFile("short.bin", bytes.substr(0, kMiB)));
  ASSERT_TRUE(server_.PutFile("f.bin", bytes));
  ASSERT_TRUE(StartWorker());
  const struct {
    const char* name;
    std::u16string remote;
    std::string localPrefix;
    std::string localPath;  // empty: the downloads folder
    const char* forbiddenCommand;
  } cases[] = {
      {"RETR answered 550", u"up/missing.bin", "", "", nullptr},
      {"the server closes after part of the file", u"up/short.bin", "", "", nullptr},
      {"REST past the end of the server's file", u"up/short.bin", bytes.substr(0, kMiB + 100), "", nullptr},
      {"CR LF in the remote name", u"up/f.bin\r\nDELE up/f.bin", "", "", "DELE"},
      {"a write that finds the disk full", u"up/f.bin", "", "/dev/full", nullptr},
  };
  int job = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only cases without a fixed path take a name, so the local files are t1 to t4. The disk-full
    // case writes to /dev/full, where every write fails for lack of space.
    const fs::path target = c.localPath.empty() ? Downloads() / ("t" + std::to_string(++job)) : fs::path(c.localPath);
    if (!c.localPrefix.empty()) {
      ASSERT_TRUE(WriteFile(target, c.localPrefix));
    }
    const auto watch = Run(MakeJobRecord(target.string(), c.remote, 31, 2 * kMiB, "127.0.0.1", server_.Port()));
    EXPECT_EQ(watch.end, WatchEnd::kFailed) << Describe(watch);
    // No status record along the way may say done, not only the last one.
    EXPECT_FALSE(SawState(watch, WORKER_STATE_DONE)) << Describe(watch);
    EXPECT_EQ(watch.last.kind, WORKER_KIND_FTP);
    // The CR LF in the name must not let DELE reach the server as a command of its own. f.bin
    // still being on the server after the loop confirms nothing was deleted.
    if (c.forbiddenCommand) {
      EXPECT_EQ(server_.Log().find(c.forbiddenCommand), std::string::npos);
    }
    if (!c.localPrefix.empty()) {
      // A local prefix that existed before the job must stay exactly as it was.
      EXPECT_TRUE(FileHolds(target, c.localPrefix));
    }
  }
  EXPECT_TRUE(fs::exists(server_.UploadDir() / "f.bin"));
}

TEST_F(WorkerVsftpdTest, ALocalFileLongerThanTheFileIsLeftAloneAndFails) {
  const std::string bytes = PatternBytes(kMiB, 5);
  ASSERT_TRUE(server_.PutFile("f.bin", bytes));
  const fs::path target = Downloads() / "f.bin";
  // The local file is 4 bytes longer than the job's size of kMiB.
  const std::string longer = bytes + "tail";
  ASSERT_TRUE(WriteFile(target, longer));
  ASSERT_TRUE(StartWorker());
  const auto watch = Run(Job("f.bin", u"up/f.bin", kMiB));
  EXPECT_EQ(watch.end, WatchEnd::kFailed) << Describe(watch);
  EXPECT_TRUE(FileHolds(target, longer));
  // No RETR is sent: the job fails on the local size before transferring anything, and the file
  // keeps its tail.
  EXPECT_EQ(server_.Log().find("RETR"), std::string::npos);
}

}  // namespace
}  // namespace worker_test
