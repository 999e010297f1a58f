// The vellicore-uploader program as the Updater starts it: it hides the password it
// was given, and a second copy of the same user ends after a short grace without a
// window or a login.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>

#include "platform/messages/Window.h"
#include "tests/uploader/DialogTestSupport.h"

extern char** environ;

namespace dialog_test {
namespace {

using Clock = std::chrono::steady_clock;

class UploaderProgramTest : public UploaderDialogTest {
 protected:
  void SetUp() override {
    UploaderDialogTest::SetUp();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  void TearDown() override {
    for (pid_t pid : started_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    UploaderDialogTest::TearDown();
  }

  pid_t Start() {
    std::vector<std::string> words = {VELLICORE_UPLOADER_PROGRAM, "upload", kUser, kPassword, "/request"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    started_.push_back(pid);
    return pid;
  }

  // The exit status once `pid` has ended within the time; -1 when it has not.
  int WaitForExit(pid_t pid, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::erase(started_, pid);
    return status;
  }

  std::vector<pid_t> started_;
};

TEST_F(UploaderProgramTest, ASecondCopyEndsAfterAMomentWithoutAWindowOrALogin) {
  const pid_t first = Start();
  ASSERT_GT(first, 0);
  ASSERT_TRUE(Wait([&] { return RequestsTo("auth_login.php").size() == 1; }, 30000));
  ASSERT_NE(platform::FindWindowByClass(kUploaderWindowClass), 0);
  std::ifstream commandLine("/proc/" + std::to_string(first) + "/cmdline");
  const std::string words(std::istreambuf_iterator<char>(commandLine), {});
  EXPECT_EQ(words.find(kPassword), std::string::npos);
  EXPECT_NE(words.find(kUser), std::string::npos);

  const auto started = Clock::now();
  const pid_t second = Start();
  ASSERT_GT(second, 0);
  const int status = WaitForExit(second, 10000);
  const auto took = Clock::now() - started;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GE(took, std::chrono::milliseconds(1450));
  EXPECT_LT(took, std::chrono::milliseconds(5000));
  EXPECT_EQ(RequestsTo("auth_login.php").size(), 1u);
  EXPECT_EQ(WaitForExit(first, 0), -1) << "the first copy ended";
}

}  // namespace
}  // namespace dialog_test
