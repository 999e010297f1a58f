// The vellicore-downloader program as a process of its own: one copy per user, the
// password off its command line, and a client killed in the middle of a run whose
// workers end by themselves and whose next run resumes the files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "downloader/DownloaderDlg.h"
#include "platform/messages/Window.h"
#include "platform/processes/Process.h"
#include "tests/downloader/DownloaderTestSupport.h"
#include "tests/fixtures/VsftpdServer.h"

namespace downloader_test {
namespace {

using Clock = std::chrono::steady_clock;

// Waits up to `ms` for `done`, checking every 20 ms.
bool Eventually(const std::function<bool()>& done, int ms) {
  // `done` is tested before the deadline, so a condition already met returns true with no sleep.
  // The last check can come up to one 20 ms sleep after the deadline.
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class DownloaderProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_.Web().Running()) << env_.Web().Error();
    // The clients started below inherit this environment, so they draw offscreen.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::error_code error;
    // Hard-links the built program into the environment's program folder so each client runs from
    // there; a failed link, for example across file systems, fails the test.
    fs::create_hard_link(fs::path(VELLICORE_PROGRAMS_DIR) / "vellicore-downloader", Program(), error);
    ASSERT_FALSE(error) << error.message();
  }

  // Every client ever started is killed and waited for, including those that already ended.
  void TearDown() override {
    for (const pid_t pid : clients_) {
      kill(pid, SIGKILL);
      platform::WaitForProcessEnd(pid, 5000);
    }
  }

  std::string Program() const { return (env_.ProgramFolder() / "vellicore-downloader").string(); }

  pid_t StartClient() {
    // Four arguments: the mode, the user id, the password and the path of the request list file.
    // Only a positive pid is kept for the teardown.
    const pid_t pid = platform::StartProcess(
        {Program(), "download", kUserId, kPassword, (env_.Common() / "vellicore_Download_List_From_Updater").string()});
    if (pid > 0) clients_.push_back(pid);
    return pid;
  }

  static bool HasWindow() { return platform::FindWindowByClass(CVellicoreDownloaderDlg::kWindowClass) != 0; }

  DownloaderTestEnv env_;
  std::vector<pid_t> clients_;
};

TEST_F(DownloaderProgramTest, ASecondCopyEndsSilentlyAndThePasswordLeavesTheCommandLine) {
  env_.SeedSettings(2);
  ASSERT_TRUE(env_.SetRoutes({}, {}));
  const pid_t first = StartClient();
  ASSERT_GT(first, 0);
  ASSERT_TRUE(Eventually(HasWindow, 20000));
  // The process's command line, as /proc reports it, must no longer hold the password but must
  // still hold the user id.
  const std::string commandLine = ReadFile("/proc/" + std::to_string(first) + "/cmdline");
  EXPECT_EQ(commandLine.find(kPassword), std::string::npos);
  EXPECT_NE(commandLine.find(kUserId), std::string::npos);

  const auto start = Clock::now();
  // The second copy must exit with status 0 no sooner than 1.4 s after its start, leave the first
  // alive, and never log in: there is one login request in all.
  const pid_t second = StartClient();
  ASSERT_GT(second, 0);
  int status = -1;
  ASSERT_TRUE(Eventually([&] { return waitpid(second, &status, WNOHANG) == second; }, 10000));
  const auto took = Clock::now() - start;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GE(took, std::chrono::milliseconds(1400));
  EXPECT_TRUE(platform::IsProcessAlive(first));
  EXPECT_EQ(env_.Requests("/auth_login.php").size(), 1u);
}

TEST_F(DownloaderProgramTest, AKilledClientsWorkersEndByThemselvesAndTheNextRunResumes) {
  VsftpdServer server;
  // The anonymous rate is capped at 2 MiB/s, so the 12 MiB files take several seconds and the
  // client can be killed while both are partly written.
  server.SetAnonMaxRate(2 * kMiB);
  START_VSFTPD_OR_SKIP(server);
  env_.SeedSettings(2, true);
  std::vector<ListedFile> files;
  std::vector<std::string> contents;
  for (int64_t no = 101; no <= 102; ++no) {
    files.emplace_back(no, "f" + std::to_string(no) + ".bin", 12 * kMiB, "s" + std::to_string(no));
    contents.push_back(PatternBytes(12 * kMiB, static_cast<uint64_t>(no)));
    ASSERT_TRUE(server.PutRootFile(files.back().storage, contents.back()));
  }
  ASSERT_TRUE(env_.SetRoutes({ListReply(files)}, {TicketReply(4, server.Port())}));
  const auto target = [&](size_t i) { return env_.Downloads() / files[i].name; };

  ASSERT_TRUE(WriteFile(env_.RequestFile(), RequestJson({"1"}, {"7"})));
  const pid_t client = StartClient();
  ASSERT_GT(client, 0);
  // Up to 30 s for both target files to start growing.
  ASSERT_TRUE(Eventually([&] { return SizeOf(target(0)) > 0 && SizeOf(target(1)) > 0; }, 30000));
  ASSERT_EQ(env_.Workers().size(), 2u);
  // SIGKILL gives the client no chance to stop its workers; they must end by themselves within 10
  // s.
  ASSERT_EQ(kill(client, SIGKILL), 0);
  ASSERT_TRUE(platform::WaitForProcessEnd(client, 5000));
  EXPECT_TRUE(Eventually([&] { return env_.Workers().empty(); }, 10000));
  // The sizes are read only after the workers have ended, so they no longer grow and are the
  // offsets the next run should resume from.
  const int64_t first = SizeOf(target(0));
  const int64_t second = SizeOf(target(1));
  ASSERT_LT(first, 12 * kMiB);
  ASSERT_LT(second, 12 * kMiB);

  // The next run: the same request again, and the whole files in the end.
  ASSERT_TRUE(WriteFile(env_.RequestFile(), RequestJson({"1"}, {"7"})));
  ASSERT_GT(StartClient(), 0);
  EXPECT_TRUE(Eventually([&] { return FileHolds(target(0), contents[0]) && FileHolds(target(1), contents[1]); },
                         60000));
  const std::string log = server.Log();
  // The FTP log must show a REST at exactly each partial size, so the second run resumed rather
  // than starting over.
  EXPECT_NE(log.find("\"REST " + std::to_string(first) + "\""), std::string::npos) << first;
  EXPECT_NE(log.find("\"REST " + std::to_string(second) + "\""), std::string::npos) << second;
}

}  // namespace
}  // namespace downloader_test
