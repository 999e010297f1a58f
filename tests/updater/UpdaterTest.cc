// The Updater stand-in: which command lines it takes, and what it does with one it
// refuses or cannot serve (its log never shows a password, its visible command line
// loses it).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "outside/updater/PlayInfo.h"
#include "outside/updater/UpdaterCommand.h"
#include "tests/platform/TempFolderEnv.h"

namespace {

using updater::CommandKind;
using updater::ParseCommand;

// Accepted: "bbs download" or "bbs upload" with a non-empty user, a password and a non-empty
// request file; "bbs play" alone; and "_ upload_list" with a decimal serial from 0 to 2147483647.
// A wrong count, upper-case "BBS", an extra argument, a serial past the int32 range, a minus sign,
// trailing letters or an empty serial are refused.
TEST(UpdaterCommandTest, TakesTheFourCommandLinesAndNothingElse) {
  struct Case {
    std::vector<std::string> arguments;
    bool taken;
  };
  const Case cases[] = {
      {{"bbs", "download", "kim one", "pw x", "/var/lib/vellicore/req"}, true},
      {{"bbs", "upload", "kim", "", "/r"}, true},  // an empty password is the user's business
      {{"bbs", "play"}, true},
      {{"_", "upload_list", "0"}, true},
      {{"_", "upload_list", "2147483647"}, true},
      {{"bbs", "download", "kim", "pw"}, false},
      {{"bbs", "download", "kim", "pw", "/r", "extra"}, false},
      {{"bbs", "download", "", "pw", "/r"}, false},
      {{"bbs", "download", "kim", "pw", ""}, false},
      {{"BBS", "download", "kim", "pw", "/r"}, false},
      {{"bbs", "play", "x"}, false},
      {{"_", "upload_list", "2147483648"}, false},
      {{"_", "upload_list", "-1"}, false},
      {{"_", "upload_list", "12a"}, false},
      {{"_", "upload_list", ""}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Brackets make empty arguments and inner spaces visible in a failure message.
    for (const auto& a : c.arguments) shown += "[" + a + "]";
    EXPECT_EQ(ParseCommand(c.arguments).has_value(), c.taken) << shown;
  }
  const auto download = ParseCommand({"bbs", "download", "kim one", "pw x", "/r"});
  ASSERT_TRUE(download);
  EXPECT_EQ(download->kind, CommandKind::Download);
  // Arguments with spaces pass through whole.
  EXPECT_EQ(download->userId, "kim one");
  EXPECT_EQ(download->password, "pw x");
  EXPECT_EQ(download->requestFile, "/r");
  EXPECT_EQ(ParseCommand({"_", "upload_list", "42"})->serial, 42);
}

TEST(UpdaterCommandTest, FindsThePasswordEvenOnAMalformedTransferLine) {
  // The index counts the program name as argument 0, so "pw" at position 3 of the list is 4, even
  // on a refused line; 0 means no password argument.
  EXPECT_EQ(updater::PasswordArgumentIndex({"bbs", "download", "kim", "pw"}), 4);
  EXPECT_EQ(updater::PasswordArgumentIndex({"bbs", "upload", "kim", "pw", "/r", "x"}), 4);
  EXPECT_EQ(updater::PasswordArgumentIndex({"bbs", "play"}), 0);
  EXPECT_EQ(updater::PasswordArgumentIndex({"bbs", "download", "kim"}), 0);
}

TEST(PlayInfoTest, NeedsFileIpAndPortAndEncodesThemIntoTheStreamUrl) {
  const auto target = updater::ParsePlayInfo(std::string("{\"file\":\"ab 12_100\",\"ip\":\"10.0.0.5\",\"port\":8080}\0", 50));
  ASSERT_TRUE(target);
  // A space in the file name is sent as %20.
  EXPECT_EQ(updater::StreamUrl(20790, *target),
            "http://127.0.0.1:20790/_http_stream?file=ab%2012_100&ip=10.0.0.5&port=8080");
  EXPECT_FALSE(updater::ParsePlayInfo("{\"file\":\"a_1\",\"ip\":\"10.0.0.5\"}"));
  // An empty ip together with a port given as a string is refused.
  EXPECT_FALSE(updater::ParsePlayInfo("{\"file\":\"a_1\",\"ip\":\"\",\"port\":\"1\"}"));
  EXPECT_FALSE(updater::ParsePlayInfo("[1,2]"));
  EXPECT_FALSE(updater::ParsePlayInfo("not json"));
}

// The whole file as a string, or empty when it cannot be opened.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the Updater binary with `arguments`; its exit code, or -1.
int RunUpdater(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::string program = VELLICORE_UPDATER;
  argv.push_back(program.data());
  // execv needs mutable char pointers, so the arguments are copied and the copies are kept alive
  // past the fork.
  std::vector<std::string> copies = arguments;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv.data());
    // execv returns only on failure; 127 ends the child without running the parent's exit
    // handlers.
    _exit(127);
  }
  int status = 0;
  for (int i = 0; i < 1000; ++i) {
    // Polls up to 1000 times at 10 ms, about 10 seconds; an exit by signal reports -1.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(10000);
  }
  // On timeout the child is killed and reaped, so no zombie is left behind.
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

TEST(UpdaterProgramTest, LogsWhatItRefusesOrCannotDoWithoutThePassword) {
  testing_support::TempFolderEnv temp;
  const std::string log = temp.Root() + "/updater.log";
  const std::string requests = temp.Root() + "/requests";
  std::filesystem::create_directories(requests);
  // The log, the request folder and the program folder are pointed into the temporary folder.
  setenv("VELLICORE_UPDATER_LOG", log.c_str(), 1);
  setenv("VELLICORE_COMMON_APPDATA", requests.c_str(), 1);
  setenv("VELLICORE_PROGRAM_DIR", temp.Root().c_str(), 1);  // no client installed here
  const std::string request = requests + "/vellicore_Download_List_From_Updater";
  std::ofstream(request) << "{}";

  // A four-argument transfer line is refused with 2; a complete one with nothing installed gives
  // 1, as does play with no play request.
  EXPECT_EQ(RunUpdater({"bbs", "download", "kim", "Sekret-Pw!"}), 2) << "a malformed line";
  EXPECT_EQ(RunUpdater({"bbs", "download", "kim", "Sekret-Pw!", request}), 1) << "no client to start";
  EXPECT_EQ(RunUpdater({"bbs", "play"}), 1) << "no play request";
  // Cleared so later tests do not inherit the redirections.
  unsetenv("VELLICORE_UPDATER_LOG");
  unsetenv("VELLICORE_COMMON_APPDATA");
  unsetenv("VELLICORE_PROGRAM_DIR");

  const std::string text = ReadText(log);
  EXPECT_NE(text.find("refused a command line of 4 arguments"), std::string::npos) << text;
  EXPECT_NE(text.find("download for user kim (password ********), request " + request), std::string::npos) << text;
  EXPECT_NE(text.find("not installed"), std::string::npos) << text;
  EXPECT_NE(text.find("play: cannot read"), std::string::npos) << text;
  // The password must appear nowhere in the log, only as asterisks.
  EXPECT_EQ(text.find("Sekret"), std::string::npos) << "the password reached the log:\n" << text;
  // A failed start must not delete the request file.
  EXPECT_TRUE(std::filesystem::exists(request)) << "the request stays for a later start";
}

}  // namespace
