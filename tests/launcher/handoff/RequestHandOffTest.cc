/*
 * Tests of CRequestHandOff. It turns a deciphered download, upload or stream request into a
 * request file, then either leaves that file for a running client or starts the Updater with
 * arguments, and answers the page through a callback. The fixture builds a hand-off over a
 * temporary launcher tree, fake sessions and a fake program finder that counts its looks. A short
 * pause between looks keeps the waits quick, and the stop object ends any wait. The Updater in the
 * tree logs its arguments, user and file content, which the tests read back. Several checks act
 * for other users and run only as root.
 */
#include "launcher/handoff/RequestHandOff.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/launcher/LauncherTestSupport.h"
#include "launcher/LauncherJson.h"
#include "platform/processes/Process.h"

namespace launchertest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kDownloadPlain[] =
    R"({"user_id":"kim lee","user_pwd":"pw\"1","down_list":["313233","343536"],"my_purchase_idx":["9"]})";

// A stream request as it comes deciphered.
PlainRequest Play(const std::string& text) { return {text, *ParseJson(text)}; }

class RequestHandOffTest : public ::testing::Test {
 protected:
  // Each call makes a new hand-off from the fixture's current state and replaces the previous one;
  // pauseMs sets the gap between looks for the client.
  CRequestHandOff& HandOff(uint32_t pauseMs = 10) {
    CRequestHandOff::Options options;
    options.requestFolder = tree_.RequestFolder();
    options.updaterPath = tree_.UpdaterPath();
    options.mediaPlayerName = "vlc";
    options.sessions = &sessions_;
    // Lets the tests decide which program appears to run for which uid, and counts every look.
    options.finder = [this](const std::string& name, uid_t uid) { return programs_.RunsAs(name, uid); };
    options.pauseMs = pauseMs;
    handOff_ = std::make_unique<CRequestHandOff>(options, stop_);
    return *handOff_;
  }

  // The answers a request gave, in order.
  CRequestHandOff::Answer Recorder() {
    return [this](bool ok) { answers_.push_back(ok); };
  }

  // The Updater's log once it holds `entries` runs (each ends with "end").
  std::string UpdaterLog(int entries = 1) {
    // Counts the end markers so the log is read only after the Updater finished that many runs;
    // the Updater is a separate process, so its log can appear late.
    WaitFor([&] {
      const std::string log = ReadFile(tree_.UpdaterLog());
      int ends = 0;
      for (size_t at = log.find("end\n"); at != std::string::npos; at = log.find("end\n", at + 1)) ++ends;
      return ends >= entries;
    });
    return ReadFile(tree_.UpdaterLog());
  }

  static uid_t OwnerOf(const std::string& path) {
    struct stat info {};
    // uid -1 stands for a path that could not be examined.
    return stat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
  }

  LauncherTree tree_;
  FakePrograms programs_;
  FakeSessions sessions_;
  platform::PollableStop stop_;
  std::unique_ptr<CRequestHandOff> handOff_;
  std::vector<bool> answers_;
};

TEST_F(RequestHandOffTest, ARunningClientGetsTheRequestFileAndNothingIsStarted) {
  programs_.Run(kDownloaderProgramName);
  std::filesystem::create_directories(tree_.RequestFolder());
  // A leftover Updater file is planted to show that handing the request to the client removes it.
  std::ofstream(tree_.RequestFile(kDownloadFileForUpdater)) << "stale";
  HandOff().StartDownload(*ParseJson(kDownloadPlain), PageUser(), Recorder());

  EXPECT_EQ(answers_, std::vector<bool>{true});
  EXPECT_EQ(ReadFile(tree_.RequestFile(kDownloadFileForClient)),
            std::string(R"({  "board_idx":["123","456"],  "purchase_idx":["9"]})") + '\0');
  EXPECT_FALSE(std::filesystem::exists(tree_.RequestFile(kDownloadFileForUpdater)));
  if (geteuid() == 0) {
    EXPECT_EQ(OwnerOf(tree_.RequestFile(kDownloadFileForClient)), kNobody);
  }
  EXPECT_TRUE(NeverAppears(tree_.UpdaterLog()));
  // The first look found the client, so no further looks happen and the Updater never starts.
  EXPECT_EQ(programs_.Looks(kDownloaderProgramName), 1);
}

TEST_F(RequestHandOffTest, WithoutTheClientTheUpdaterIsStartedAndTheAnswerFailsAfterElevenPauses) {
  const auto start = Clock::now();
  HandOff(20).StartDownload(*ParseJson(kDownloadPlain), PageUser(), Recorder());
  const auto took = Clock::now() - start;

  EXPECT_EQ(answers_, std::vector<bool>{false});
  // Eleven pauses of 20 ms follow the first look: at least 220 ms, and 12 looks in all.
  EXPECT_GE(took, std::chrono::milliseconds(11 * 20));
  EXPECT_EQ(programs_.Looks(kDownloaderProgramName), 1 + 11);
  const std::string file = tree_.RequestFile(kDownloadFileForUpdater);
  EXPECT_FALSE(std::filesystem::exists(tree_.RequestFile(kDownloadFileForClient)));
  // The user name with a space and the password with a quote each arrive as one argument.
  const std::string log = UpdaterLog();
  EXPECT_NE(log.find("bbs download kim lee pw\"1 " + file + "\n"), std::string::npos) << log;
  if (geteuid() == 0) {
    // Started in the session as its user, who can read the file made for it.
    EXPECT_NE(log.find("\n65534\n"), std::string::npos) << log;
    EXPECT_NE(log.find(R"({  "board_idx":["123","456"],  "purchase_idx":["9"]})"), std::string::npos) << log;
    EXPECT_EQ(OwnerOf(file), kNobody);
  }
}

TEST_F(RequestHandOffTest, AClientThatComesUpWhileWaitedForIsAnsweredOk) {
  CRequestHandOff& handOff = HandOff(30);
  // The uploader appears 100 ms in, about three 30 ms pauses later, while StartUpload is still
  // waiting.
  std::thread starter([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    programs_.Run(kUploaderProgramName);
  });
  handOff.StartUpload(*ParseJson(R"({"user_id":"u","user_pwd":"p","up_list":"1,2"})"), PageUser(), Recorder());
  starter.join();
  EXPECT_EQ(answers_, std::vector<bool>{true});
  // The upload file holds the up_list text plus the zero byte.
  EXPECT_EQ(ReadFile(tree_.RequestFile(kUploadFileForUpdater)), std::string("1,2") + '\0');
  EXPECT_NE(UpdaterLog().find("bbs upload u p " + tree_.RequestFile(kUploadFileForUpdater)), std::string::npos);
}

TEST_F(RequestHandOffTest, AStopEndsTheWaitAtOnce) {
  // Uses the hand-off's own pause length; the stop is set 100 ms into the wait.
  CRequestHandOff& handOff = HandOff(CRequestHandOff::kPauseMs);
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop_.Set();
  });
  const auto start = Clock::now();
  handOff.StartDownload(*ParseJson(kDownloadPlain), PageUser(), Recorder());
  const auto took = Clock::now() - start;
  stopper.join();
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  EXPECT_EQ(answers_, std::vector<bool>{false});
}

TEST_F(RequestHandOffTest, AStreamAlwaysGoesThroughTheUpdaterAndWaitsForThePlayer) {
  programs_.Run("vlc");
  // A leftover play file must be overwritten with the whole request text.
  std::ofstream(tree_.RequestFile(kPlayFile)) << "old";
  const std::string text = R"({"ip":"10.0.0.1", "file":"12_3456"})";
  HandOff().StartStream(Play(text), PageUser(), Recorder());
  EXPECT_EQ(answers_, std::vector<bool>{true});
  EXPECT_EQ(ReadFile(tree_.RequestFile(kPlayFile)), text + '\0');
  // Even though the player is already running, the Updater is started with play and no further
  // arguments.
  EXPECT_NE(UpdaterLog().find("bbs play\n"), std::string::npos);
}

TEST_F(RequestHandOffTest, AnUnusableRequestFolderEndsTheRequestWithoutAnAnswer) {
  std::filesystem::create_directories(tree_.Root());
  std::ofstream(tree_.RequestFolder()) << "a file where the folder should be";
  HandOff().StartDownload(*ParseJson(kDownloadPlain), PageUser(), Recorder());
  // When the folder cannot be prepared there is no answer at all, not even a failed one.
  EXPECT_TRUE(answers_.empty());
  EXPECT_TRUE(NeverAppears(tree_.UpdaterLog()));
}

// `argv` run as `uid` (root only; otherwise as ourselves, who are then that user).
pid_t StartAs(uid_t uid, std::vector<std::string> argv) {
  if (geteuid() == 0) {
    const std::string id = std::to_string(uid);
    // setpriv sets the real and effective user and group ids and clears the supplementary groups
    // before it runs argv.
    argv.insert(argv.begin(), {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
  }
  return platform::StartProcess(argv);
}

TEST_F(RequestHandOffTest, UploadListEndsOnlyTheUsersUpdaterAtItsConfiguredPathAndStartsItAgain) {
  // The Updater here is a program that keeps running; another program of the same
  // file name elsewhere, and another user's Updater, must be left alone.
  setenv("VELLICORE_PROGRAM_FILES", (tree_.Root() + "/pf").c_str(), 1);
  std::filesystem::copy_file("/bin/sleep", tree_.UpdaterPath(), std::filesystem::copy_options::overwrite_existing);
  const std::string otherFolder = tree_.Root() + "/other";
  std::filesystem::create_directories(otherFolder);
  std::filesystem::copy_file("/bin/sleep", otherFolder + "/updater");
  std::vector<pid_t> spared{StartAs(PageUser(), {otherFolder + "/updater", "30"})};
  if (geteuid() == 0) spared.push_back(StartAs(kOtherUser, {tree_.UpdaterPath(), "30"}));
  const pid_t running = StartAs(PageUser(), {tree_.UpdaterPath(), "30"});
  ASSERT_GT(running, 0);
  // As root the other user's copy also runs from the Updater path, so two processes match it.
  const size_t atThePath = geteuid() == 0 ? 2 : 1;
  // Waits until the processes can be found by their executable before the hand-off is asked to end
  // them.
  ASSERT_TRUE(WaitFor([&] { return platform::FindProcessesByExecutable(tree_.UpdaterPath()).size() == atThePath; }));

  HandOff().RestartUpdaterForUploadList(7, PageUser());
  EXPECT_FALSE(platform::IsProcessAlive(running));
  for (const pid_t pid : spared) {
    EXPECT_TRUE(platform::IsProcessAlive(pid));
    // The spared processes are killed and reaped so that they do not outlive the test.
    kill(pid, SIGKILL);
    platform::WaitForProcessEnd(pid, 2000);
  }
  unsetenv("VELLICORE_PROGRAM_FILES");
}

// Run as root, the launcher serves every local user: another user's running client
// and sessions are not the requester's, and must not get the request.
TEST_F(RequestHandOffTest, AsRootOnlyTheRequestersClientAndSessionsCount) {
  if (geteuid() != 0) GTEST_SKIP() << "acting for other users needs root";
  programs_.Run(kDownloaderProgramName, kOtherUser);
  sessions_.Add(kOtherUser, kOtherUser);
  // The requester is kNobody, while only another user has the client running and a session.
  HandOff().StartDownload(*ParseJson(kDownloadPlain), kNobody, Recorder());

  EXPECT_EQ(answers_, std::vector<bool>{false});
  EXPECT_FALSE(std::filesystem::exists(tree_.RequestFile(kDownloadFileForClient)));
  // The request goes to the Updater instead, and its file belongs to the requester.
  EXPECT_EQ(OwnerOf(tree_.RequestFile(kDownloadFileForUpdater)), kNobody);
  const std::string log = UpdaterLog();
  EXPECT_NE(log.find("\n65534\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("\n12345\n"), std::string::npos) << "started in another user's session:\n" << log;
}

TEST_F(RequestHandOffTest, ARequestFromAUserItMayNotActForIsAnsweredFailedAndLeavesNoTrace) {
  programs_.Run(kDownloaderProgramName);
  programs_.Run(kUploaderProgramName);
  std::vector<CRequestHandOff::Requester> refused{std::nullopt};
  // A launcher that is not root may act only for itself, so its own uid plus one is refused; as
  // root only the missing requester is refused.
  if (geteuid() != 0) refused.push_back(geteuid() + 1);
  for (const CRequestHandOff::Requester& requester : refused) {
    answers_.clear();
    HandOff().StartDownload(*ParseJson(kDownloadPlain), requester, Recorder());
    HandOff().StartUpload(*ParseJson(R"({"up_list":"1"})"), requester, Recorder());
    HandOff().StartStream(Play(R"({"file":"1_2"})"), requester, Recorder());
    HandOff().RestartUpdaterForUploadList(3, requester);
    // RestartUpdaterForUploadList takes no callback, so the three failed answers come from the
    // three Start calls.
    EXPECT_EQ(answers_, std::vector<bool>(3, false));
  }
  for (const char* file : {kDownloadFileForClient, kDownloadFileForUpdater, kUploadFileForClient, kPlayFile}) {
    EXPECT_FALSE(std::filesystem::exists(tree_.RequestFile(file))) << file;
  }
  EXPECT_TRUE(NeverAppears(tree_.UpdaterLog()));
}

}  // namespace
}  // namespace launchertest
