// Whole runs against a real vsftpd (root only): a run of two boards with a file
// the filter blocks, and a run stopped in the middle and started again, each file
// resuming from what it has.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "downloader/DownloadManager.h"
#include "skin/RowStatus.h"
#include "tests/downloader/DownloaderTestSupport.h"
#include "tests/fixtures/VsftpdServer.h"

namespace downloader_test {
namespace {

// Each test starts its own vsftpd on the fixture's server and points ticket replies at its port.
// contents_ keeps every file's bytes by file number for the final comparisons.
class DownloadVsftpdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_.Web().Running()) << env_.Web().Error();
  }

  void StartServer(uint32_t maxRate = 0) {
    // The rate is set before the start; vsftpd reads 0 as no limit.
    server_.SetAnonMaxRate(maxRate);
    START_VSFTPD_OR_SKIP(server_);
  }

  // A file on the server's root, listed as `fileNo`.
  ListedFile Put(int64_t fileNo, int64_t size) {
    // The stored name is "s<no>", and the byte pattern is seeded by the file number, so no two
    // files hold the same bytes.
    ListedFile file(fileNo, "f" + std::to_string(fileNo) + ".bin", size, "s" + std::to_string(fileNo));
    contents_[fileNo] = PatternBytes(size, static_cast<uint64_t>(fileNo));
    EXPECT_TRUE(server_.PutRootFile(file.storage, contents_[fileNo]));
    return file;
  }

  // The ticket reply carries this server's port, so workers fetch from it rather than from the
  // grid.
  Json::Value Go() const { return TicketReply(4, server_.Port()); }

  DownloaderTestEnv env_;
  VsftpdServer server_;
  std::map<int64_t, std::string> contents_;
};

TEST_F(DownloadVsftpdTest, TwoBoardsSevenFilesLimitFiveWithOneBlocked) {
  StartServer();
  env_.SeedSettings(5);
  std::vector<ListedFile> first, second;
  // Sizes differ by file number: file 101 is 3 MiB plus 1717 bytes.
  for (int64_t no = 101; no <= 104; ++no) first.push_back(Put(no, 3 * kMiB + no * 17));
  for (int64_t no = 201; no <= 203; ++no) second.push_back(Put(no, 2 * kMiB + no * 13));
  // f202 is the sixth listed row (index 5): four rows of the first board, then 201 and 202.
  second[1].filterHash = "BAD1";  // the one report, answered "3"
  ASSERT_TRUE(env_.Filter().WriteRules(
      R"({"download": [{"name": "f202.bin", "entries": [{"kind": 1, "title": "t"}]}]})"));
  // The single ticket reply is used for every file, and the filter report is answered "3".
  ASSERT_TRUE(env_.SetRoutes({ListReply(first, "one"), ListReply(second, "two")}, {Go()}, Json::Value(), "3"));
  DialogRun run;
  size_t maxWorkers = 0;
  run.onPass = [&] { maxWorkers = std::max(maxWorkers, env_.Workers().size()); };
  ASSERT_TRUE(run.StartWithRequest(RequestJson({"1", "2"}, {"7", "8"}), 7));
  ASSERT_TRUE(run.Click("BTN_DOWNLOAD"));
  ASSERT_TRUE(run.WaitFor([&] { return run.SawNotice("다운로드가 완료되었습니다!"); }, 120000));
  // With seven files and a limit of five, no more than five worker processes may appear at once.
  EXPECT_LE(maxWorkers, 5u);
  EXPECT_LE(run.Dialog().Manager().StartedWorkerCount(), 5);
  int identical = 0;
  for (const auto& [no, bytes] : contents_) {
    // The blocked f202 is left out, so six matching files means every other file arrived whole.
    if (no != 202) identical += FileHolds(env_.Downloads() / ("f" + std::to_string(no) + ".bin"), bytes) ? 1 : 0;
  }
  EXPECT_EQ(identical, 6);
  EXPECT_FALSE(fs::exists(env_.Downloads() / "f202.bin"));
  EXPECT_EQ(run.Statuses()[5], STATE_BLOCKED);
  EXPECT_TRUE(run.SawNotice(QStringLiteral("\r\n차단컨텐츠가 포함되어 있어\n\n다운로드에 실패했습니다.")));
  EXPECT_TRUE(run.SawNotice(QStringLiteral("성공 : 6 ")));
  EXPECT_TRUE(run.SawNotice(QStringLiteral(",  차단: 1 ")));
}

TEST_F(DownloadVsftpdTest, AStoppedRunStartsNothingMoreAndResumesEachFileFromItsOwnSize) {
  // At 2 MiB/s per session, an 8 MiB file needs about four seconds, so the stop comes while both
  // are still running.
  StartServer(2 * kMiB);  // per session, so the stop finds both files under way
  env_.SeedSettings(3);
  const std::vector<ListedFile> files = {Put(101, 8 * kMiB), Put(102, 8 * kMiB), Put(103, kMiB), Put(104, kMiB)};
  Json::Value lateRefusal = TicketReply(9);
  lateRefusal["delay_ms"] = 6000;
  // The third ticket is still to come when the stop is clicked.
  ASSERT_TRUE(env_.SetRoutes({ListReply(files)}, {Go(), Go(), lateRefusal, Go()}));
  DialogRun run;
  ASSERT_TRUE(run.StartWithRequest(RequestJson({"1"}, {"7"}), 4));
  ASSERT_TRUE(run.Click("BTN_DOWNLOAD"));
  ASSERT_TRUE(run.WaitFor([&] {
    return run.Dialog().Items().Item(0)->done > 0 && run.Dialog().Items().Item(1)->done > 0;
  }, 15000));
  ASSERT_TRUE(run.Click("BTN_STOP"));
  ASSERT_TRUE(run.WaitFor([&] { return run.RunIdle(); }, 10000));
  // The late refusal comes and goes: nothing further starts.
  ASSERT_TRUE(run.WaitFor([&] { return env_.Requests("/download_info.php").size() == 3 && !run.Notices().empty(); },
                          10000));
  // One more second of passes, so a start caused by the late answer would show in the statuses.
  run.WaitFor([] { return false; }, 1000);
  EXPECT_EQ(run.Statuses(), (std::vector<int32_t>{STATE_STOP, STATE_STOP, STATE_STOP, STATE_WAIT}));
  EXPECT_EQ(env_.Requests("/download_info.php").size(), 3u);
  EXPECT_FALSE(run.SawNotice("다운로드가 완료되었습니다!"));

  // The partial sizes on disk are what each restart must resume from.
  const int64_t first = SizeOf(env_.Downloads() / "f101.bin");
  const int64_t second = SizeOf(env_.Downloads() / "f102.bin");
  ASSERT_LT(first, 8 * kMiB);
  ASSERT_LT(second, 8 * kMiB);
  ASSERT_TRUE(run.Click("BTN_DOWNLOAD"));
  ASSERT_TRUE(run.WaitFor([&] { return run.SawNotice("다운로드가 완료되었습니다!"); }, 60000));
  EXPECT_EQ(run.Statuses(), std::vector<int32_t>(4, STATE_COMPLETE));
  for (const ListedFile& file : files) EXPECT_TRUE(FileHolds(env_.Downloads() / file.name, contents_[file.fileNo]));
  const std::string log = server_.Log();
  // Each file's second transfer begins with a REST at exactly its partial size.
  EXPECT_NE(log.find("\"REST " + std::to_string(first) + "\""), std::string::npos) << first;
  EXPECT_NE(log.find("\"REST " + std::to_string(second) + "\""), std::string::npos) << second;
  // Workers stopped are workers kept.
  EXPECT_LE(run.Dialog().Manager().StartedWorkerCount(), 3);
}

}  // namespace
}  // namespace downloader_test
