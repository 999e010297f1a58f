// The dialog's start-up and its ends: the command line, the filter library, the
// login, the workers of an earlier run, and an end in the middle of a run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "platform/processes/Process.h"
#include "tests/downloader/DownloaderTestSupport.h"

namespace downloader_test {
namespace {

class DownloaderStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_.Web().Running()) << env_.Web().Error();
    // Every startup test begins with settings seeded with 2.
    env_.SeedSettings(2);
  }

  DownloaderTestEnv env_;
};

TEST_F(DownloaderStartupTest, ACommandLineOfAnyOtherCountEndsAtOnceSilently) {
  ASSERT_TRUE(env_.SetRoutes({}, {}));
  // Argument lists of 0, 3 and 5 entries; the clients started in the program tests pass 4.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {}, {"download", "id", "pw"}, {"download", "id", "pw", "file", "more"}}) {
    SCOPED_TRACE(arguments.size());
    DialogRun run(arguments);
    // Each list fails the start, ends the program, shows no notice and makes no web request.
    EXPECT_FALSE(run.Start());
    EXPECT_TRUE(run.Ended());
    EXPECT_TRUE(run.Notices().empty());
  }
  EXPECT_EQ(env_.Web().RequestCount(), 0u);
}

TEST_F(DownloaderStartupTest, ARefusedLoginShowsItsNoticeAndEndsTheProgram) {
  Json::Value refused;
  // A login reply whose result is "false" is taken as a refusal.
  refused["json"]["result"] = "false";
  ASSERT_TRUE(env_.SetRoutes({}, {}, refused));
  // A request file is written so there is something to poll, and its survival at the end shows
  // that no poll ran.
  ASSERT_TRUE(WriteFile(env_.RequestFile(), RequestJson({"1"}, {"7"})));
  DialogRun run;
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitFor([&] { return run.Ended(); }, 15000));
  ASSERT_EQ(run.Notices().size(), 1u);
  EXPECT_EQ(run.Notices()[0], QStringLiteral("로그인에 실패했습니다.\r\n\r\n프로그램을 종료합니다."));
  // The login named the user (a space in the id is no separator) as a download client.
  const auto logins = env_.Requests("/auth_login.php");
  ASSERT_EQ(logins.size(), 1u);
  // The id's space is sent form-encoded as "+", and the key must be 32 lowercase hex digits.
  EXPECT_TRUE(std::regex_match(logins[0].body,
                               std::regex("id=kim\\+lee&key=[0-9a-f]{32}&mode=down&pwd=secret-pw")))
      << logins[0].body;
  // No poll ever ran.
  EXPECT_TRUE(fs::exists(env_.RequestFile()));
}

TEST_F(DownloaderStartupTest, WithoutTheFilterLibraryTheProgramSaysSoAndEnds) {
  ASSERT_TRUE(env_.SetRoutes({}, {}));
  // With the filter library removed, the start fails with exactly one notice and makes no web
  // request.
  fs::remove(env_.ProgramFolder() / "engwapi" / "engwfpapi.so");
  DialogRun run;
  EXPECT_FALSE(run.Start());
  ASSERT_EQ(run.Notices().size(), 1u);
  EXPECT_EQ(run.Notices()[0], QStringLiteral("프로그램에 필요한 DLL을 로드할수 없어 프로그램을 종료합니다!"));
  EXPECT_EQ(env_.Web().RequestCount(), 0u);
}

TEST_F(DownloaderStartupTest, WorkersOfAnEarlierRunAreEndedAtStart) {
  ASSERT_TRUE(env_.SetRoutes({}, {}));
  // A process of our worker program that nobody looks after.
  fs::remove(env_.WorkerPath());
  // The worker path now holds a copy of sleep, so the earlier worker is a 600 s sleep that the new
  // dialog must end within 5 s of starting.
  fs::copy_file("/bin/sleep", env_.WorkerPath());
  const pid_t earlier = platform::StartProcess({env_.WorkerPath(), "600"});
  ASSERT_GT(earlier, 0);
  DialogRun run;
  ASSERT_TRUE(run.Start());
  EXPECT_TRUE(platform::WaitForProcessEnd(earlier, 5000));
}

TEST_F(DownloaderStartupTest, EndingInTheMiddleOfARunStopsTheFilesAndEndsTheWorkers) {
  env_.UseGrid();
  std::vector<ListedFile> files;
  for (int i = 1; i <= 3; ++i) {
    files.emplace_back(100 + i, "f" + std::to_string(i) + ".bin", 64 * kKiB, "s" + std::to_string(i));
    // Each file's script starts and never finishes, so the transfers stay running.
    ASSERT_TRUE(env_.PutGridScript(files.back().storage, "start 0\npoll 2\n"));
  }
  ASSERT_TRUE(env_.SetRoutes({ListReply(files)}, {TicketReply(4)}));
  DialogRun run;
  ASSERT_TRUE(run.StartWithRequest(RequestJson({"1"}, {"7"}), 3));
  ASSERT_TRUE(run.Click("BTN_DOWNLOAD"));
  // The wait requires exactly two workers and a nonzero speed before the shutdown.
  ASSERT_TRUE(run.WaitFor([&] { return env_.Workers().size() == 2 && run.Dialog().Items().Speed() > 0; }, 15000));
  // The shutdown happens inside the call: each check below runs with no wait. The program has
  // ended, the rows are gone, nothing is counted as running and no worker process remains.
  run.Dialog().ShutdownDownloader();
  EXPECT_TRUE(run.Ended());
  EXPECT_EQ(run.Dialog().Items().RowCount(), 0);
  EXPECT_EQ(run.Dialog().Manager().RunningCount(), 0);
  EXPECT_TRUE(env_.Workers().empty());
}

}  // namespace
}  // namespace downloader_test
