// Worker processes that do not become workers: a program that cannot start, one
// that ends or keeps silent before its hello, and a process the client did not
// start that says hello. None of them leaves a row registered forever.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "downloader/DownloadManager.h"
#include "foundation/ProgramNames.h"
#include "foundation/WorkerProtocol.h"
#include "platform/processes/Process.h"
#include "platform/storage/SharedMemory.h"
#include "skin/RowStatus.h"
#include "tests/downloader/DownloaderTestSupport.h"

namespace downloader_test {
namespace {

using Clock = std::chrono::steady_clock;

class DownloadWorkersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_.Web().Running()) << env_.Web().Error();
    env_.SeedSettings(1);
    env_.UseGrid();
    for (int i = 1; i <= 2; ++i) {
      files_.emplace_back(100 + i, "f" + std::to_string(i) + ".bin", 10 * kKiB, "s" + std::to_string(i));
      ASSERT_TRUE(env_.PutGridFile(files_.back().storage, PatternBytes(10 * kKiB, static_cast<uint64_t>(i))));
    }
    ASSERT_TRUE(env_.SetRoutes({ListReply(files_)}, {TicketReply(4)}));
  }

  // Replaces the worker program with `program` (empty: none at all).
  void UseWorkerProgram(const std::string& program) {
    fs::remove(env_.WorkerPath());
    if (!program.empty()) fs::copy_file(program, env_.WorkerPath());
  }

  // Runs the two files to the end of the run; how long that took.
  Clock::duration RunToTheEnd(DialogRun& run) {
    EXPECT_TRUE(run.StartWithRequest(RequestJson({"1"}, {"7"}), 2));
    const auto start = Clock::now();
    EXPECT_TRUE(run.Click("BTN_DOWNLOAD"));
    EXPECT_TRUE(run.WaitFor([&] { return run.SawNotice("다운로드가 완료되었습니다!"); }, 40000));
    return Clock::now() - start;
  }

  DownloaderTestEnv env_;
  std::vector<ListedFile> files_;
};

TEST_F(DownloadWorkersTest, AWorkerThatCannotStartOrEndsBeforeItsHelloFailsItsFileAtOnce) {
  for (const char* program : {"", "/bin/true"}) {
    SCOPED_TRACE(program);
    UseWorkerProgram(program);
    DialogRun run;
    EXPECT_LT(RunToTheEnd(run), std::chrono::seconds(5));
    EXPECT_EQ(run.Statuses(), std::vector<int32_t>(2, STATE_FAIL));
    EXPECT_TRUE(run.SawNotice(QStringLiteral(",  실패: 2 ")));
    EXPECT_EQ(run.Dialog().Manager().RunningCount(), 0);
  }
}

TEST_F(DownloadWorkersTest, AWorkerThatNeverSaysHelloIsEndedAndItsFileFailsAfterTenSeconds) {
  // Sleeps for the sum of its arguments: a process that never greets.
  UseWorkerProgram("/bin/sleep");
  env_.SeedSettings(2);
  DialogRun run;
  const auto took = RunToTheEnd(run);
  EXPECT_GE(took, std::chrono::seconds(9));
  EXPECT_EQ(run.Statuses(), std::vector<int32_t>(2, STATE_FAIL));
  EXPECT_TRUE(run.WaitFor([&] { return env_.Workers().empty(); }, 5000));
}

TEST_F(DownloadWorkersTest, AHelloFromAProcessTheClientDidNotStartIsNotTaken) {
  DialogRun run;
  ASSERT_TRUE(run.Start());
  // A worker started by someone else, naming the dialog and the first file's job.
  const pid_t stranger = platform::StartProcess(
      {env_.WorkerPath(), std::to_string(run.Dialog().Window()), std::to_string(files_[0].fileNo), "0"});
  ASSERT_GT(stranger, 0);
  RunToTheEnd(run);
  EXPECT_EQ(run.Statuses(), std::vector<int32_t>(2, STATE_COMPLETE));
  EXPECT_EQ(run.Dialog().Manager().StartedWorkerCount(), 1);
  EXPECT_EQ(run.Dialog().Manager().IdleWorkerCount(), 1u);  // the client's own, kept for the next job
  // The stranger is there, and no job ever reached it: its status is as it made it.
  ASSERT_TRUE(platform::IsProcessAlive(stranger));
  const auto memory = platform::SharedMemory::Open(
      WorkerMemoryObjectName(WorkerMemoryName(kWorkerProgramName, stranger)), kStatusMemorySize);
  ASSERT_NE(memory, nullptr);
  _WORKER_STATUS status;
  std::memcpy(&status, memory->Data(), sizeof status);
  EXPECT_EQ(status.state, WORKER_STATE_NONE);
  platform::EndProcess(stranger, 2000);
}

}  // namespace
}  // namespace downloader_test
