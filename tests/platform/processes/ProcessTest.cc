#include "platform/processes/Process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/platform/ForkedChild.h"
#include "tests/platform/TempFolderEnv.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

char ProcState(pid_t pid) {
  const std::string text = ReadText("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

// Waits (bounded) until the child has ended, every thread of it, but is not yet reaped
// (or, with `orGone`, is reaped already). Its pidfd turns readable once the last
// thread has gone.
bool WaitUntilEnded(pid_t pid, bool orGone = false) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return orGone && errno == ESRCH;
  pollfd ended{pidfd, POLLIN, 0};
  const bool done = poll(&ended, 1, 5000) == 1;
  close(pidfd);
  return done && (orGone || ProcState(pid) == 'Z');
}

// Waits (bounded) until the child's main thread reads as a zombie.
bool WaitUntilMainThreadIsZombie(pid_t pid) {
  const auto deadline = steady_clock::now() + milliseconds(5000);
  while (ProcState(pid) != 'Z') {
    if (steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

bool IsReaped(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// A program of the suite for these tests: a copy of sleep, with a name longer than
// the 15 characters of /proc/PID/comm, in a program folder set for the test.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    programDir_ = env_.Root() + "/bin";
    ASSERT_EQ(mkdir(programDir_.c_str(), 0755), 0);
    programName_ = "vellicore-test-" + std::to_string(getpid()) + "-worker";
    program_ = programDir_ + "/" + programName_;
    std::filesystem::copy_file(std::filesystem::canonical("/bin/sleep"), program_);
    ASSERT_EQ(chmod(program_.c_str(), 0755), 0);
    setenv("VELLICORE_PROGRAM_DIR", programDir_.c_str(), 1);
  }
  void TearDown() override {
    for (pid_t pid : started_) {
      if (waitpid(pid, nullptr, WNOHANG) != 0) continue;  // reaped already: the pid may be reused
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    unsetenv("VELLICORE_PROGRAM_DIR");
  }
  pid_t Start(const std::vector<std::string>& argv) {
    std::string error;
    const pid_t pid = platform::StartProcess(argv, &error);
    EXPECT_GT(pid, 0) << error;
    if (pid > 0) started_.push_back(pid);
    return pid;
  }

  testing_support::TempFolderEnv env_;
  std::string programDir_;
  std::string programName_;
  std::string program_;
  std::vector<pid_t> started_;
};

TEST_F(ProcessTest, StartsWithArgumentsVerbatimAndNoInheritedDescriptors) {
  int leaked[2];
  ASSERT_EQ(pipe(leaked), 0);  // without close-on-exec: only StartProcess keeps it out
  const std::string out = env_.Root() + "/out";
  const std::string script =
      "printf '%s\\n' \"$1\" > \"$2\";"
      "if [ -e /proc/$$/fd/" + std::to_string(leaked[1]) + " ]; then echo leaked; else echo closed; fi >> \"$2\";"
      "readlink /proc/$$/fd/0 >> \"$2\"";
  const std::string tricky = "a b; $(touch pwned) * 'q' \"d\"";
  const pid_t pid = Start({"/bin/sh", "-c", script, "sh", tricky, out});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(platform::WaitForProcessEnd(pid, 10000));
  close(leaked[0]);
  close(leaked[1]);
  EXPECT_EQ(ReadText(out), tricky + "\nclosed\n/dev/null\n");
}

TEST_F(ProcessTest, StartFailuresAreReported) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {env_.Root() + "/no-such-program"},
      {"/bin/true", std::string("a\0b", 3)},
  };
  for (const auto& argv : cases) {
    std::string error;
    EXPECT_EQ(platform::StartProcess(argv, &error), -1) << (argv.empty() ? "(empty)" : argv[0]);
    EXPECT_FALSE(error.empty());
  }
}

TEST_F(ProcessTest, FinishedChildrenAreReapedAndNotAlive) {
  const pid_t waited = Start({"/bin/true"});
  ASSERT_GT(waited, 0);
  ASSERT_TRUE(WaitUntilEnded(waited));
  EXPECT_FALSE(platform::IsProcessAlive(waited));  // a zombie is not alive...
  EXPECT_TRUE(IsReaped(waited));                   // ...and asking reaps it
  EXPECT_TRUE(platform::WaitForProcessEnd(waited, 1000));

  // A finished child that other code started (and will reap) is not alive either.
  testing_support::ForkedChild forked([] { return 0; });
  ASSERT_TRUE(WaitUntilEnded(forked.Pid()));
  EXPECT_FALSE(platform::IsProcessAlive(forked.Pid()));
  EXPECT_EQ(forked.Wait(), 0);  // its exit status was left for its owner

  std::vector<pid_t> batch;
  for (int i = 0; i < 3; ++i) batch.push_back(Start({"/bin/true"}));
  for (pid_t pid : batch) ASSERT_TRUE(WaitUntilEnded(pid, /*orGone=*/true));  // a later Start may reap it
  platform::ReapChildren();
  for (pid_t pid : batch) EXPECT_TRUE(IsReaped(pid)) << pid;

  const pid_t running = Start({program_, "30"});
  EXPECT_TRUE(platform::IsProcessAlive(running));
  EXPECT_TRUE(platform::IsProcessAlive(getpid()));
  EXPECT_FALSE(platform::IsProcessAlive(0));
  EXPECT_FALSE(platform::IsProcessAlive(-1));
}

TEST_F(ProcessTest, AKilledChildSeenAsEndedIsReaped) {
  // Asked about while it dies, the child turns into a zombie at any point of the
  // question; whenever it is first seen ended it must be reaped too. A few rounds,
  // so that some land between the reap and the read of its state.
  for (int round = 0; round < 20; ++round) {
    const pid_t pid = Start({program_, "30"});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    const auto deadline = steady_clock::now() + milliseconds(5000);
    while (platform::IsProcessAlive(pid)) {
      ASSERT_LT(steady_clock::now(), deadline) << "a killed child stays alive";
    }
    EXPECT_TRUE(IsReaped(pid)) << "round " << round << ": pid " << pid << " is left a zombie";
  }
}

TEST_F(ProcessTest, AChildWhoseMainThreadLeftEarlyIsAliveWhileItsThreadsRun) {
  // Its main thread reads as a zombie; asking must neither take it for ended nor
  // block in a reap until its last thread goes.
  const pid_t pid = Start({"python3", "-c",
                           "import threading, time, ctypes\n"
                           "threading.Thread(target=time.sleep, args=(30,)).start()\n"
                           "ctypes.CDLL(None).pthread_exit(None)\n"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitUntilMainThreadIsZombie(pid));
  const auto start = steady_clock::now();
  EXPECT_TRUE(platform::IsProcessAlive(pid));
  EXPECT_LT(steady_clock::now() - start, milliseconds(5000));
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  EXPECT_TRUE(platform::WaitForProcessEnd(pid, 10000));
  EXPECT_TRUE(IsReaped(pid));
}

TEST_F(ProcessTest, WaitForProcessEndIsBounded) {
  const pid_t pid = Start({program_, "30"});
  ASSERT_GT(pid, 0);
  const auto start = steady_clock::now();
  EXPECT_FALSE(platform::WaitForProcessEnd(pid, 200));
  const auto waited = steady_clock::now() - start;
  EXPECT_GE(waited, milliseconds(190));
  EXPECT_LT(waited, milliseconds(3000));
  kill(pid, SIGTERM);
  EXPECT_TRUE(platform::WaitForProcessEnd(pid, 10000));
  EXPECT_TRUE(IsReaped(pid));
}

TEST_F(ProcessTest, FindsProcessesByExecutableNotByCommandName) {
  const pid_t first = Start({program_, "30"});
  const pid_t second = Start({program_, "30"});
  const pid_t other = Start({"/bin/sleep", "30"});
  const std::vector<pid_t> ours = {std::min(first, second), std::max(first, second)};

  EXPECT_EQ(platform::FindProcessesByExecutable(programName_), ours);
  EXPECT_EQ(platform::FindProcessesByExecutable(program_), ours);
  EXPECT_TRUE(platform::FindProcessesByExecutable(programName_.substr(0, 15)).empty());  // the comm name
  EXPECT_TRUE(platform::FindProcessesByExecutable(env_.Root() + "/elsewhere/" + programName_).empty());
  EXPECT_TRUE(platform::FindProcessesByExecutable("").empty());
  const auto sleeps = platform::FindProcessesByExecutable("sleep");
  EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), other), sleeps.end());
  EXPECT_EQ(std::find(sleeps.begin(), sleeps.end(), first), sleeps.end());

  // A program replaced on disk (an update) still finds the copies that run it.
  ASSERT_EQ(unlink(program_.c_str()), 0);
  EXPECT_EQ(platform::FindProcessesByExecutable(programName_), ours);
}

TEST_F(ProcessTest, EndsOurProgramAndWaits) {
  const pid_t pid = Start({program_, "30"});
  ASSERT_GT(pid, 0);
  const auto start = steady_clock::now();
  EXPECT_TRUE(platform::EndProcess(pid, 5000));
  EXPECT_LT(steady_clock::now() - start, milliseconds(5000));
  EXPECT_FALSE(platform::IsProcessAlive(pid));
  EXPECT_TRUE(IsReaped(pid));
  EXPECT_TRUE(platform::FindProcessesByExecutable(programName_).empty());
  EXPECT_FALSE(platform::EndProcess(pid, 100));  // already gone: nothing was ended
}

TEST_F(ProcessTest, RefusesToEndWhatIsNotOurs) {
  const pid_t foreignProgram = Start({"/bin/sleep", "30"});
  ASSERT_GT(foreignProgram, 0);
  EXPECT_FALSE(platform::EndProcess(foreignProgram, 100));
  EXPECT_TRUE(platform::IsProcessAlive(foreignProgram));

  EXPECT_FALSE(platform::EndProcess(getpid(), 100));
  EXPECT_FALSE(platform::EndProcess(0, 100));
  EXPECT_FALSE(platform::EndProcess(-1, 100));
}

TEST_F(ProcessTest, AnotherUsersCopyOfOurProgramIsEndedOnlyWhenThatUserIsNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  ASSERT_EQ(chmod(env_.Root().c_str(), 0755), 0);
  const std::string program = program_;
  testing_support::ForkedChild nobody([&program] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return 90;
    execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
    return 91;
  });
  const auto deadline = steady_clock::now() + milliseconds(5000);
  while (platform::FindProcessesByExecutable(programName_).empty() && steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(2));
  }
  ASSERT_EQ(platform::FindProcessesByExecutable(programName_), std::vector<pid_t>{nobody.Pid()});
  EXPECT_FALSE(platform::EndProcess(nobody.Pid(), 100));
  EXPECT_FALSE(platform::EndProcessOf(nobody.Pid(), 12345, 100));
  EXPECT_TRUE(platform::IsProcessAlive(nobody.Pid()));
  EXPECT_TRUE(platform::EndProcessOf(nobody.Pid(), 65534, 5000));
  EXPECT_FALSE(platform::IsProcessAlive(nobody.Pid()));
}

}  // namespace
