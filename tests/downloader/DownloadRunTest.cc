// Whole runs of the dialog inside the test, with real worker processes fetching
// through the grid stand-in (no root needed): how many run at once, the end of a
// run, files already there, ticket refusals, filter verdicts, workers that stall,
// stop on their own or never start.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <set>

#include "downloader/DownloadManager.h"
#include "skin/RowStatus.h"
#include "tests/downloader/DownloaderTestSupport.h"

namespace downloader_test {
namespace {

class DownloadRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_.Web().Running()) << env_.Web().Error();
    env_.UseGrid();
  }

  // `count` files "f<i>.bin" of `size` bytes on the grid, listed under board 1.
  std::vector<ListedFile> GridFiles(int count, int64_t size = 64 * kKiB) {
    std::vector<ListedFile> files;
    for (int i = 1; i <= count; ++i) {
      ListedFile file(100 + i, "f" + std::to_string(i) + ".bin", size, "s" + std::to_string(i));
      contents_.push_back(PatternBytes(size, static_cast<uint64_t>(i)));
      EXPECT_TRUE(env_.PutGridFile(file.storage, contents_.back()));
      files.push_back(file);
    }
    return files;
  }

  // Logs in, takes the request by WM_COPYDATA and waits for `rows` rows.
  void StartWithRows(DialogRun& run, size_t rows) {
    ASSERT_TRUE(run.StartWithRequest(RequestJson({"1"}, {"7"}), rows));
  }

  // Samples how many jobs and worker processes run, on every pass.
  void Watch(DialogRun& run) {
    run.onPass = [this, &run] {
      maxJobs_ = std::max(maxJobs_, run.Dialog().Manager().RunningCount());
      maxWorkers_ = std::max(maxWorkers_, env_.Workers().size());
    };
  }

  DownloaderTestEnv env_;
  std::vector<std::string> contents_;
  int maxJobs_ = 0;
  size_t maxWorkers_ = 0;
};

TEST_F(DownloadRunTest, LimitTwoRunsTwoAtOnceReusesWorkersAndShowsTheSummaryOnce) {
  env_.SeedSettings(2);
  const auto files = GridFiles(5);
  ASSERT_TRUE(env_.SetRoutes({ListReply(files)}, {TicketReply(4)}));
  DialogRun run;
  StartWithRows(run, 5);
  Watch(run);
  ASSERT_TRUE(run.Click("BTN_DOWNLOAD"));
  ASSERT_TRUE(run.WaitFor([&] { return run.SawNotice("다운로드가 완료되었습니다!"); }, 60000)) << run.Notices().size();
  EXPECT_EQ(run.Statuses(), std::vector<int32_t>(5, STATE_COMPLETE));
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_TRUE(FileHolds(env_.Downloads() / files[i].name, contents_[i])) << files[i].name;
  }
  EXPECT_LE(maxJobs_, 2);
  EXPECT_LE(maxWorkers_, 2u);
  EXPECT_LE(run.Dialog().Manager().StartedWorkerCount(), 2);
  EXPECT_EQ(std::count_if(run.Notices().begin(), run.Notices().end(),
                          [](const QString& n) { return n.contains(QStringLiteral("다운로드가 완료되었습니다!")); }),
            1);
  EXPECT_TRUE(run.SawNotice(QStringLiteral("\r\n\r\n성공 : 5 ")));
  EXPECT_EQ(run.Dialog().TransferFlag(), 0);
  // Each ticket named the file, its board and the user's download key.
  const auto tickets = env_.Requests("/download_info.php");
  ASSERT_EQ(tickets.size(), 5u);
  EXPECT_NE(tickets[0].query.find("board_no=1&file_no=101&key=4242_"), std::string::npos) << tickets[0].query;
}

TEST_F(DownloadRunTest, TheLocalFileDecidesResumeSkipOrFailure) {
  env_.SeedSettings(1);
  auto files = GridFiles(4, 256 * kKiB);
  for (ListedFile& file : files) file.filterHash = "F" + std::to_string(file.fileNo);
  const struct {
    const char* what;
    int64_t localBytes;  // -1: none
    bool longer;
    int32_t status;
    bool checked;  // the filter library was asked
  } cases[] = {
      {"no local file", -1, false, STATE_COMPLETE, true},
      {"the whole file already there", 256 * kKiB, false, STATE_COMPLETE, false},
      {"a longer local file", 256 * kKiB, true, STATE_FAIL, false},
      {"the first part there", 100 * kKiB, false, STATE_COMPLETE, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const fs::path local = env_.Downloads() / files[i].name;
    if (cases[i].localBytes < 0) continue;
    std::string bytes = contents_[i].substr(0, static_cast<size_t>(cases[i].localBytes));
    if (cases[i].longer) bytes += "tail";
    ASSERT_TRUE(WriteFile(local, bytes));
  }
  ASSERT_TRUE(env_.SetRoutes({ListReply(files)}, {TicketReply(4)}));
  DialogRun run;
  StartWithRows(run, 4);
  ASSERT_TRUE(run.Click("BTN_DOWNLOAD"));
  ASSERT_TRUE(run.WaitFor([&] { return run.SawNotice("다운로드가 완료되었습니다!"); }, 60000));
  const auto statuses = run.Statuses();
  const auto tests = env_.Filter().Calls("DownloadTestW");
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(statuses[i], cases[i].status);
    const fs::path local = env_.Downloads() / files[i].name;
    EXPECT_TRUE(FileHolds(local, cases[i].longer ? contents_[i] + "tail" : contents_[i]));
    const bool checked = std::any_of(tests.begin(), tests.end(),
                                     [&](const auto& call) { return call.at(8) == local.string(); });
    EXPECT_EQ(checked, cases[i].checked);
  }
  // Only the two files that needed bytes had a worker: one worker, reused.
  EXPECT_EQ(run.Dialog().Manager().StartedWorkerCount(), 1);
  const std::string grid = ReadFile(env_.GridFolder() / "calls.log");
  EXPECT_EQ(grid.find("key=s2"), std::string::npos);
  EXPECT_EQ(grid.find("key=s3"), std::string::npos);
  EXPECT_TRUE(env_.Filter().EachRecordReleasedOnce());
}

TEST_F(DownloadRunTest, RefusedTicketsShowTheirTextFailTheRowAndTheNextFileStarts) {
  env_.SeedSettings(1);
  const auto files = GridFiles(5);
  ASSERT_TRUE(env_.SetRoutes({ListReply(files)},
                             {TicketReply(9), TicketReply(25), TicketReply(-1), TicketReply(21), TicketReply(4)}));
  DialogRun run;
  StartWithRows(run, 5);
  ASSERT_TRUE(run.Click("BTN_DOWNLOAD"));
  ASSERT_TRUE(run.WaitFor([&] { return run.SawNotice("다운로드가 완료되었습니다!"); }, 60000));
  EXPECT_EQ(run.Statuses(), (std::vector<int32_t>{STATE_FAIL, STATE_FAIL, STATE_FAIL, STATE_FAIL, STATE_COMPLETE}));
  const auto& notices = run.Notices();
  ASSERT_GE(notices.size(), 5u);
  EXPECT_EQ(notices[0], QStringLiteral("\r\n본 아이디로 다른 컴퓨터에서 정액모드 다운로드 중입니다.\r\n비정상 종료 되었으면 "
                                       "잠시후에 다시 시도해 주십시오."));
  const QString busy = QStringLiteral("\r\n죄송합니다! 현재 해당파일에 다운로드가 너무 많습니다. \r\n잠시후 다시 이용해주세요.");
  EXPECT_EQ(notices[1], busy);  // 25 reads as 0
  EXPECT_EQ(notices[2], busy);  // and so does -1
  EXPECT_EQ(notices[3], QStringLiteral("다음 컨텐츠는 필터링에 의해 다운로드가 차단되었습니다.\r\n\nf4.bin\r\n\n자동으로 다음 "
                                       "컨텐츠를 다운로드 합니다."));
  EXPECT_TRUE(notices[4].contains(QStringLiteral("\r\n\r\n성공 : 1 ,  실패: 4 "))) << notices[4].toStdString();
  EXPECT_TRUE(FileHolds(env_.Downloads() / "f5.bin", contents_[4]));
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(fs::exists(env_.Downloads() / ("f" + std::to_string(i) + ".bin")));
}

TEST_F(DownloadRunTest, ATicketThatSaysStopStopsEveryJobAndTheRunEndsWithoutASummary) {
  env_.SeedSettings(2);
  const auto files = GridFiles(3);
  ASSERT_TRUE(env_.SetRoutes({ListReply(files)}, {TicketReply(12), TicketReply(4), TicketReply(4)}));
  DialogRun run;
  StartWithRows(run, 3);
  ASSERT_TRUE(run.Click("BTN_DOWNLOAD"));
  ASSERT_TRUE(run.WaitFor([&] { return run.RunIdle(); }, 20000));
  run.WaitFor([] { return false; }, 1500);  // a late start would show here
  // Both started jobs stop with the run, whether or not the second had asked for its
  // ticket when the stop came (an answer to it starts nothing); the third never starts.
  EXPECT_EQ(run.Statuses(), (std::vector<int32_t>{STATE_STOP, STATE_STOP, STATE_WAIT}));
  EXPECT_FALSE(run.SawNotice("다운로드가 완료되었습니다!"));
  const size_t asked = env_.Requests("/download_info.php").size();
  EXPECT_TRUE(asked == 1 || asked == 2) << asked;
  // The stopped rows start again with the next click.
  ASSERT_TRUE(run.Click("BTN_DOWNLOAD"));
  ASSERT_TRUE(run.WaitFor([&] { return run.SawNotice("다운로드가 완료되었습니다!"); }, 60000));
  EXPECT_EQ(run.Statuses(), std::vector<int32_t>(3, STATE_COMPLETE));
}

TEST_F(DownloadRunTest, FilterVerdictsBlockWithTheirNoticesAndAFileWithoutFilterHashIsNotChecked) {
  env_.SeedSettings(1);
  auto files = GridFiles(3);
  files[0].filterHash = "AA01";
  files[1].filterHash = "BB02";
  ASSERT_TRUE(env_.Filter().WriteRules(R"({"download": [
      {"name": "f1.bin", "result_code": 12, "filtering_key": "fk",
       "entries": [{"kind": 1, "right_content_id": "rc1", "price": 300, "title": "t"}]},
      {"name": "f2.bin", "answer": 19, "log": "filmed"}]})"));
  // Every report is answered "blocked".
  ASSERT_TRUE(env_.SetRoutes({ListReply(files)}, {TicketReply(4)}, Json::Value(), "3"));
  DialogRun run;
  StartWithRows(run, 3);
  ASSERT_TRUE(run.Click("BTN_DOWNLOAD"));
  ASSERT_TRUE(run.WaitFor([&] { return run.SawNotice("다운로드가 완료되었습니다!"); }, 60000));
  EXPECT_EQ(run.Statuses(), (std::vector<int32_t>{STATE_BLOCKED, STATE_BLOCKED, STATE_COMPLETE}));
  EXPECT_TRUE(run.SawNotice(QStringLiteral("\r\n차단컨텐츠가 포함되어 있어\n\n다운로드에 실패했습니다.")));
  EXPECT_TRUE(run.SawNotice(QStringLiteral("<TALQErrDlg 2>")));
  EXPECT_TRUE(run.SawNotice(QStringLiteral(",  차단: 2 ")));
  EXPECT_EQ(env_.Filter().Calls("DownloadTestW").size(), 2u);
  EXPECT_TRUE(env_.Filter().EachRecordReleasedOnce());
  EXPECT_FALSE(fs::exists(env_.Downloads() / "f1.bin"));
  EXPECT_FALSE(fs::exists(env_.Downloads() / "f2.bin"));
  // One report (f1's one finding), two logs (f1 and f2).
  const auto reports = env_.Requests("/download_copysift.php");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].body.find("userno=4242"), std::string::npos) << reports[0].body;
  EXPECT_NE(reports[0].body.find("purchase_idx=7"), std::string::npos);
  EXPECT_EQ(env_.Requests("/TALQ_Log.php").size(), 2u);
}

TEST_F(DownloadRunTest, AWorkersOwnErrorStopsItsRowUntilTheNextClickAndTheRunStillEnds) {
  env_.SeedSettings(1);
  const auto files = GridFiles(2);
  ASSERT_TRUE(env_.PutGridScript("s1", "start 0\npoll 1 4\n"));
  ASSERT_TRUE(env_.SetRoutes({ListReply(files)}, {TicketReply(4)}));
  DialogRun run;
  StartWithRows(run, 2);
  ASSERT_TRUE(run.Click("BTN_DOWNLOAD"));
  ASSERT_TRUE(run.WaitFor([&] { return run.SawNotice("다운로드가 완료되었습니다!"); }, 30000));
  EXPECT_EQ(run.Statuses(), (std::vector<int32_t>{STATE_STOP, STATE_COMPLETE}));
  EXPECT_TRUE(run.SawNotice(QStringLiteral("\r\n\r\n성공 : 1 ,  실패: 1 ")));
  // Its worker is kept: the next run gives it the file again.
  fs::remove(env_.GridFolder() / "s1.script");
  ASSERT_TRUE(run.Click("BTN_DOWNLOAD"));
  ASSERT_TRUE(run.WaitFor([&] { return run.Statuses()[0] == STATE_COMPLETE && run.RunIdle(); }, 30000));
  EXPECT_TRUE(FileHolds(env_.Downloads() / "f1.bin", contents_[0]));
  EXPECT_EQ(run.Dialog().Manager().StartedWorkerCount(), 1);
}

TEST_F(DownloadRunTest, AFrozenWorkerFailsItsRowAfterTenSecondsIsEndedAndTheRunGoesOn) {
  env_.SeedSettings(1);
  const auto files = GridFiles(2);
  // Progress without end, until the worker is frozen.
  ASSERT_TRUE(env_.PutGridScript("s1", "start 0\npoll 2\n"));
  ASSERT_TRUE(env_.SetRoutes({ListReply(files)}, {TicketReply(4)}));
  DialogRun run;
  StartWithRows(run, 2);
  ASSERT_TRUE(run.Click("BTN_DOWNLOAD"));
  ASSERT_TRUE(run.WaitFor([&] { return run.Statuses()[0] == STATE_TRANSFER && !env_.Workers().empty(); }, 15000));
  ASSERT_TRUE(run.WaitFor([&] { return run.Dialog().Items().Item(0)->done > 0; }, 15000));
  const pid_t frozen = env_.Workers().front();
  ASSERT_EQ(kill(frozen, SIGSTOP), 0);
  const auto stoppedAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(run.WaitFor([&] { return run.Statuses()[0] == STATE_FAIL; }, 20000));
  EXPECT_GE(std::chrono::steady_clock::now() - stoppedAt, std::chrono::seconds(9));
  ASSERT_TRUE(run.WaitFor([&] { return run.SawNotice("다운로드가 완료되었습니다!"); }, 30000));
  EXPECT_EQ(run.Statuses()[1], STATE_COMPLETE);
  const auto workers = env_.Workers();
  EXPECT_EQ(std::count(workers.begin(), workers.end(), frozen), 0);
}

TEST_F(DownloadRunTest, APathThatDoesNotFitTheJobRecordFailsItsFileInsteadOfBeingCut) {
  env_.SeedSettings(1);
  auto files = GridFiles(3);
  files[0].name = std::string(240, 'n') + ".bin";  // with the folder, past 259 characters
  files[1].storage = std::string(260, 's');        // a remote name past its field
  ASSERT_TRUE(env_.SetRoutes({ListReply(files)}, {TicketReply(4)}));
  DialogRun run;
  StartWithRows(run, 3);
  ASSERT_TRUE(run.Click("BTN_DOWNLOAD"));
  ASSERT_TRUE(run.WaitFor([&] { return run.SawNotice("다운로드가 완료되었습니다!"); }, 30000));
  EXPECT_EQ(run.Statuses(), (std::vector<int32_t>{STATE_FAIL, STATE_FAIL, STATE_COMPLETE}));
  // Nothing was fetched under a cut name: the only job a worker got was the third file's.
  const std::string grid = ReadFile(env_.GridFolder() / "calls.log");
  EXPECT_NE(grid.find("key=s3 "), std::string::npos);
  EXPECT_EQ(grid.find("start service", grid.find("start service") + 1), std::string::npos) << grid;
  EXPECT_TRUE(FileHolds(env_.Downloads() / "f3.bin", contents_[2]));
  EXPECT_EQ(std::distance(fs::directory_iterator(env_.Downloads()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace downloader_test
