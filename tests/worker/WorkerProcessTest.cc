// The real worker process and its protocol: command line, hello, status memory, and
// which messages it takes from whom.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/processes/Process.h"
#include "platform/storage/SharedMemory.h"
#include "platform/messages/Window.h"
#include "tests/fixtures/LoopbackPorts.h"
#include "tests/worker/WorkerTestSupport.h"

namespace worker_test {
namespace {

using WatchEnd = DownloadClientStandIn::WatchEnd;

// A job whose FTP server refuses the connection: with no grid folder it fails fast.
_DOWNFILE_INFO_PARAM RefusedJob(const fs::path& target, const RefusedPort& port) {
  // File number 5 of 1000 bytes, aimed at a refused port so the FTP attempt fails quickly.
  return MakeJobRecord(target.string(), u"up/a.bin", 5, 1000, "127.0.0.1", port.Port());
}

// Runs worker_peer with `arguments`; its exit code, -1 when it did not end in time.
int RunPeer(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{VELLICORE_WORKER_PEER};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const pid_t pid = platform::StartProcess(argv);
  if (pid <= 0) return -1;
  int status = 0;
  // Polls up to 1500 times at 10 ms (about 15 s), then kills the peer and reports -1.
  for (int i = 0; i < 1500; ++i) {
    // A peer ended by a signal also yields -1.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

struct HandRun {
  int exitCode = -1;  // -1: it did not end in time
  std::string output;  // standard output and error
};

// Runs the worker as a user would from a shell, its output to a file.
HandRun RunByHand(const fs::path& outputFile, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{VELLICORE_WORKER_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (auto& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output goes to the file, created or truncated with mode 0600; standard error is
  // duplicated onto it, so the output holds both.
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  // posix_spawn uses the path as given, with no PATH search, and hands on this process's
  // environment.
  const int spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  HandRun run;
  if (spawned != 0) return run;
  int status = 0;
  // Waits about 10 s at most; a signal ending is reported as 128 plus the signal number.
  for (int i = 0; i < 1000 && run.exitCode < 0; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // A run still going is killed and reaped, and its exit code stays -1.
  if (run.exitCode < 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  run.output = ReadFile(outputFile);
  return run;
}

class WorkerProcessTest : public WorkerTest {};

TEST_F(WorkerProcessTest, RunByHandItSaysWhoStartsItAndEnds) {
  const fs::path output = fs::path(folders_.Root()) / "output.txt";
  // No arguments, --help and a non-numeric window must all print the same line and exit 0.
  for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"--help"},
                                std::vector<std::string>{"x", "77", "0"}}) {
    SCOPED_TRACE(arguments.size());
    const HandRun run = RunByHand(output, arguments);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "vellicore-process is started by the download client; it does nothing on its own.\n");
  }
}

TEST_F(WorkerProcessTest, SaysHelloWithItsWindowPidMemoryAndJob) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so the equality below needs
  // the job id carried as a full 64-bit integer.
  ASSERT_TRUE(client_.StartWorker(9007199254740993));
  ASSERT_TRUE(client_.WaitForHello(kHelloWaitMs));
  const WorkerHello& hello = client_.Hello();
  EXPECT_EQ(hello.pid, client_.WorkerPid());
  // The hello's window must belong to the worker process itself.
  EXPECT_EQ(platform::WindowOwnerPid(hello.window), client_.WorkerPid());
  EXPECT_EQ(hello.memoryName, "smid_vellicore-process_" + std::to_string(client_.WorkerPid()));
  EXPECT_EQ(hello.jobId, 9007199254740993);
  const auto status = client_.ReadStatus();
  ASSERT_TRUE(status) << "the status memory is not there";
  EXPECT_EQ(status->state, WORKER_STATE_NONE);
  // After 300 ms more of pumping the count is still 1, so the worker says hello once.
  client_.Pump(300);
  EXPECT_EQ(client_.HelloCount(), 1);
}

TEST_F(WorkerProcessTest, EndsWithoutHelloOnABadCommandLineOrWithoutTheGridLibrary) {
  const std::string window = std::to_string(client_.Window());
  // With only two arguments, or a non-numeric window, the worker must end without a hello.
  for (const auto& arguments : {std::vector<std::string>{window, "77"}, std::vector<std::string>{"x", "77", "0"}}) {
    ASSERT_TRUE(client_.StartWorkerWith(arguments));
    EXPECT_TRUE(client_.WaitForWorkerEnd(5000)) << arguments.size();
    EXPECT_EQ(client_.HelloCount(), 0);
  }
  // The grid-transfer library is looked for in the program folder.
  const fs::path empty = fs::path(folders_.Root()) / "no-library";
  fs::create_directories(empty);
  // Set just before this start and unset once the worker has ended, so only this start sees the
  // empty program folder.
  setenv("VELLICORE_PROGRAM_DIR", empty.c_str(), 1);
  ASSERT_TRUE(client_.StartWorker(77));
  EXPECT_TRUE(client_.WaitForWorkerEnd(5000));
  unsetenv("VELLICORE_PROGRAM_DIR");
  // Pumping after the end handles any hello still queued, so a count of 0 is conclusive.
  client_.Pump(200);
  EXPECT_EQ(client_.HelloCount(), 0);
}

TEST_F(WorkerProcessTest, TakesJobsStopsAndQuitsOnlyFromItsParent) {
  RefusedPort port;
  ASSERT_TRUE(StartWorker());
  const std::string window = std::to_string(client_.Hello().window);
  const _DOWNFILE_INFO_PARAM record = RefusedJob(Downloads() / "a.bin", port);
  const fs::path recordFile = fs::path(folders_.Root()) / "job.record";
  // The record's raw bytes go to a file so that worker_peer can send the very same bytes from
  // another process.
  ASSERT_TRUE(WriteFile(recordFile, std::string(reinterpret_cast<const char*>(&record), sizeof record)));

  // From a process that is not the parent, each message is answered 0; 700 ms later the status
  // must still be NONE.
  EXPECT_EQ(RunPeer({"send", window, "job", recordFile.string()}), 0);
  EXPECT_EQ(RunPeer({"send", window, "stop"}), 0);
  EXPECT_EQ(RunPeer({"send", window, "quit"}), 0);
  client_.Pump(700);
  EXPECT_EQ(client_.ReadStatus()->state, WORKER_STATE_NONE) << "a stranger's job was started";

  // The same job from the parent runs (and fails on the refused port).
  EXPECT_EQ(client_.SendJob(record), 1);
  // The refused port makes the FTP attempt fail, so the watch ends kFailed with kind FTP.
  const auto watch = client_.WatchJob(15000, 100);
  EXPECT_EQ(watch.end, WatchEnd::kFailed) << Describe(watch);
  EXPECT_EQ(watch.last.kind, WORKER_KIND_FTP);
}

TEST_F(WorkerProcessTest, AJobRecordOfAnotherSizeIsRefusedAndNothingRuns) {
  RefusedPort port;
  ASSERT_TRUE(StartWorker());
  const _DOWNFILE_INFO_PARAM record = RefusedJob(Downloads() / "a.bin", port);
  const auto bytes = std::as_bytes(std::span(&record, 1));
  std::vector<std::byte> longer(bytes.begin(), bytes.end());
  longer.push_back(std::byte{0});
  // Records one byte short, one byte long, and empty are each answered 0.
  EXPECT_EQ(client_.SendJobBytes(bytes.first(bytes.size() - 1)), 0);
  EXPECT_EQ(client_.SendJobBytes(longer), 0);
  EXPECT_EQ(client_.SendJobBytes({}), 0);
  client_.Pump(700);
  EXPECT_EQ(client_.ReadStatus()->state, WORKER_STATE_NONE);
  // The refused records must not even create the download file.
  EXPECT_FALSE(fs::exists(Downloads() / "a.bin"));
}

TEST_F(WorkerProcessTest, QuitIsAnsweredBeforeTheWorkerEndsAndTakesItsMemory) {
  ASSERT_TRUE(StartWorker());
  // The shared memory's backing file exists while the worker runs and must be gone once it has
  // quit.
  const std::string memoryFile =
      platform::SharedMemory::FilePath(WorkerMemoryObjectName(client_.Hello().memoryName));
  ASSERT_TRUE(fs::exists(memoryFile));
  // An answer of 1 rather than -1 shows the worker replied before it exited.
  EXPECT_EQ(client_.SendQuit(), 1);
  EXPECT_TRUE(client_.WaitForWorkerEnd(5000));
  EXPECT_FALSE(fs::exists(memoryFile));
}

TEST_F(WorkerProcessTest, AWorkerWhoseClientHasEndedEndsToo) {
  const fs::path pidFile = fs::path(folders_.Root()) / "worker.pid";
  // The peer starts the worker as its own child, writes its pid, and exits after 300 ms without
  // telling it.
  ASSERT_EQ(RunPeer({"parent", VELLICORE_WORKER_PATH, pidFile.string(), "300"}), 0);
  pid_t worker = 0;
  std::ifstream(pidFile) >> worker;
  ASSERT_GT(worker, 0);
  bool ended = false;
  // Gives the orphaned worker about 10 s to end; a survivor is killed so it does not outlive the
  // test.
  for (int i = 0; i < 100 && !ended; ++i) {
    ended = !platform::IsProcessAlive(worker);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!ended) kill(worker, SIGKILL);
  EXPECT_TRUE(ended) << "the orphaned worker kept running";
}

}  // namespace
}  // namespace worker_test
