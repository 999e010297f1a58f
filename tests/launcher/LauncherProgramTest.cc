// The vellicore-launcher program as a whole: console mode, systemd service mode
// (readiness, stop, start failure) and its command line.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/launcher/LauncherProcess.h"
#include "tests/launcher/LauncherTestSupport.h"
#include "platform/storage/ConfigFile.h"

namespace launchertest {
namespace {

// Path of the launcher program under test, given by the build through this macro.
constexpr char kProgram[] = VELLICORE_LAUNCHER_PROGRAM;

// A datagram socket in the role of systemd's notification socket.
class NotifySocket {
 public:
  // The address is zero-filled and strncpy copies at most sun_path minus one bytes, so the path
  // stays terminated and a longer path is cut short. The bind creates the socket file that
  // NOTIFY_SOCKET later names.
  explicit NotifySocket(const std::string& path) : path_(path), fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~NotifySocket() { close(fd_); }
  const std::string& Path() const { return path_; }
  // The next message, or empty after `ms`.
  std::string Next(int ms = 15000) {
    pollfd entry{fd_, POLLIN, 0};
    // Only a readable descriptor gives 1; a timeout (0) or an error (-1) gives the empty string.
    if (poll(&entry, 1, ms) != 1) return std::string();
    char buffer[4096];
    // Each recv takes one whole datagram, so a single notification message comes back per call.
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
  }

 private:
  std::string path_;
  int fd_;
};

class LauncherProgramTest : public ::testing::Test {
 protected:
  // The file as saved is accepted by the launcher; the test that chmods it to 0644 relies on that
  // change alone being what makes it refused.
  void SetUp() override {
    config_ = tree_.Root() + "/launcher.conf";
    ASSERT_TRUE(platform::ConfigFile::Save(
        config_, {{"request_cipher_key", kCipherKey}, {"allowed_web_origins", std::string(kAllowedOrigin)}}));
  }

  // Every folder the launcher reads or writes is placed inside the test tree, so runs do not touch
  // the machine's own files.
  std::map<std::string, std::string> Environment() const {
    return {
        {"VELLICORE_LAUNCHER_CONFIG", config_},
        {"VELLICORE_COMMON_APPDATA", tree_.RequestFolder()},
        {"VELLICORE_PROGRAM_FILES", tree_.Root() + "/pf"},
        {"VELLICORE_CONFIG_DIR", tree_.Root() + "/config"},
        {"VELLICORE_RUNTIME_DIR", tree_.Root() + "/run"},
        // Out of the way of a launcher the machine may run on the pages' port.
        {"VELLICORE_LAUNCHER_FIRST_PORT", "30790"},
    };
  }

  // The port of the "Listen Port = listen_port=N" line; 0 when none comes.
  static uint16_t ListenPortOf(LauncherProcess& launcher) {
    // For "Listen Port = listen_port=30790" the '=' after "listen_port" is found and "30790" is
    // parsed. When no line comes, line is empty, both finds give npos and the result is 0.
    const std::string line = launcher.WaitForLine("Listen Port = listen_port=");
    const size_t at = line.find('=', line.find("listen_port"));
    return at == std::string::npos ? 0 : static_cast<uint16_t>(std::stoi(line.substr(at + 1)));
  }

  // Sends one "connect" request and returns the response body; the empty string when the
  // connection cannot be made.
  static std::string ConnectAnswer(uint16_t port) {
    const int fd = Connect(port);
    if (fd < 0) return std::string();
    SendAll(fd, GetRequest(port, "/?callback=cb&method=connect"));
    const std::string body = ReadResponse(fd).body;
    close(fd);
    return body;
  }

  // The launcher as systemd starts it: with the notification socket and its own pid
  // named (the shell hands its pid on by exec).
  std::unique_ptr<LauncherProcess> StartAsService(const NotifySocket& notify) {
    auto environment = Environment();
    environment["NOTIFY_SOCKET"] = notify.Path();
    // In "sh -c script arg" the argument becomes $0, so the shell sets SYSTEMD_EXEC_PID to its own
    // pid and then execs the launcher, which keeps that pid.
    return std::make_unique<LauncherProcess>(
        std::vector<std::string>{"/bin/sh", "-c", "SYSTEMD_EXEC_PID=$$ exec \"$0\"", kProgram}, environment);
  }

  LauncherTree tree_;
  std::string config_;
};

// The lines are awaited in the order the launcher prints them: WaitForLine consumes output, so a
// line passed over while looking for a later one cannot be found again.
TEST_F(LauncherProgramTest, ConsoleModeServesUntilAKeyIsPressed) {
  LauncherProcess launcher({kProgram}, Environment());
  EXPECT_NE(launcher.WaitForLine("UID = "), "");
  EXPECT_NE(launcher.WaitForLine("PCName = "), "");
  const uint16_t port = ListenPortOf(launcher);
  ASSERT_GE(port, 30790);
  ASSERT_NE(launcher.WaitForLine("## Debug console mode ##"), "");
  EXPECT_EQ(ConnectAnswer(port), R"(cb({"result":"connected"}))");
  // A newline typed on standard input ends console mode, and the launcher exits with status 0.
  ASSERT_TRUE(launcher.Type("\n"));
  EXPECT_EQ(launcher.Wait(), 0);
  // Nothing of the configuration reaches the output.
  EXPECT_EQ(launcher.Output().find(kCipherKey), std::string::npos);
}

// Standard input is /dev/null here, so end of input alone must not stop the launcher; each of the
// two signals has to end it cleanly.
TEST_F(LauncherProgramTest, ConsoleModeWithoutInputWaitsForAStopSignal) {
  for (const int stop : {SIGTERM, SIGINT}) {
    LauncherProcess launcher({kProgram}, Environment(), false);
    const uint16_t port = ListenPortOf(launcher);
    ASSERT_NE(port, 0);
    ASSERT_NE(launcher.WaitForLine("## Debug console mode ##"), "");
    // The pause gives an immediate exit at end of input time to show before IsRunning is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(launcher.IsRunning());
    EXPECT_EQ(ConnectAnswer(port), R"(cb({"result":"connected"}))");
    launcher.Signal(stop);
    EXPECT_EQ(launcher.Wait(), 0) << stop;
  }
}

// With two arguments after the program name, the command-line switches are not taken as service
// commands and the launcher runs in console mode.
TEST_F(LauncherProgramTest, MoreThanOneArgumentRunsTheLauncher) {
  LauncherProcess launcher({kProgram, "-i", "again"}, Environment());
  EXPECT_NE(ListenPortOf(launcher), 0);
  ASSERT_NE(launcher.WaitForLine("## Debug console mode ##"), "");
  // Any key ends console mode, not only a newline.
  launcher.Type("x");
  EXPECT_EQ(launcher.Wait(), 0);
}

TEST_F(LauncherProgramTest, UnderSystemdItReportsReadinessAndStopsOnSigterm) {
  NotifySocket notify(tree_.Root() + "/notify");
  auto started = StartAsService(notify);
  LauncherProcess& launcher = *started;
  const std::string ready = notify.Next();
  EXPECT_NE(ready.find("READY=1"), std::string::npos) << ready;
  const uint16_t port = ListenPortOf(launcher);
  // The readiness message carries the loopback address with the same port as the printed listen
  // line.
  EXPECT_NE(ready.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << ready;
  EXPECT_EQ(ConnectAnswer(port), R"(cb({"result":"connected"}))");
  // Service mode prints no console banner; Output also collects whatever arrives within its short
  // wait.
  EXPECT_EQ(launcher.Output().find("## Debug console mode ##"), std::string::npos);
  launcher.Signal(SIGTERM);
  // SIGTERM first produces a STOPPING=1 notification; only then does the process exit with status
  // 0.
  EXPECT_NE(notify.Next().find("STOPPING=1"), std::string::npos);
  EXPECT_EQ(launcher.Wait(), 0);
}

TEST_F(LauncherProgramTest, AStartFailureIsReportedToSystemdAndEndsWithStatusOne) {
  // A configuration file others can read is refused: the launcher cannot start.
  chmod(config_.c_str(), 0644);
  NotifySocket notify(tree_.Root() + "/notify");
  auto started = StartAsService(notify);
  LauncherProcess& launcher = *started;
  // The first message reports the failure with an errno and carries no readiness.
  const std::string status = notify.Next();
  EXPECT_NE(status.find("STATUS=Start failed"), std::string::npos) << status;
  EXPECT_NE(status.find("ERRNO="), std::string::npos) << status;
  EXPECT_EQ(status.find("READY=1"), std::string::npos) << status;
  EXPECT_EQ(launcher.Wait(), 1);
  EXPECT_EQ(launcher.Output().find(kCipherKey), std::string::npos);

  // The same refused configuration also stops console mode with status 1, before any banner is
  // printed.
  LauncherProcess console({kProgram}, Environment());
  EXPECT_EQ(console.Wait(), 1);
  EXPECT_EQ(console.Output().find("## Debug console mode ##"), std::string::npos);
}

TEST_F(LauncherProgramTest, AnUnusableConfigurationFileStopsTheStartWithOneLineSayingWhy) {
  const std::string shared = tree_.Root() + "/shared.conf";
  ASSERT_TRUE(platform::ConfigFile::Save(shared, {{"request_cipher_key", kCipherKey}}));
  chmod(shared.c_str(), 0644);
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {tree_.Root() + "/mistyped.conf",
       tree_.Root() + "/mistyped.conf does not exist (VELLICORE_LAUNCHER_CONFIG names it)"},
      {shared, shared + " holds secrets: it must belong to this user with mode 0600"},
  };
  for (const auto& c : cases) {
    auto environment = Environment();
    environment["VELLICORE_LAUNCHER_CONFIG"] = c.path;
    LauncherProcess launcher({kProgram}, environment);
    EXPECT_EQ(launcher.Wait(), 1) << c.path;
    // The whole output must be exactly the one message and a newline, with nothing else printed.
    EXPECT_EQ(launcher.Output(), c.message + "\n");
  }
}

// ---------------------------------------------------------------------------
// The service commands, with systemctl and the unit folder pointed into the tree.

class ServiceCommandTest : public LauncherProgramTest {
 protected:
  void SetUp() override {
    LauncherProgramTest::SetUp();
    // By default systemctl succeeds; single tests switch it to a failing status.
    SetSystemctlStatus(0);
  }
  // The stand-in systemctl logs its arguments and exits with this status.
  void SetSystemctlStatus(int status) {
    // Each call appends all of its arguments as one line to systemctl.log, so Calls() shows the
    // order of the calls; rewriting the script changes only the exit status used by later calls.
    WriteExecutable(Systemctl(), "#!/bin/sh\necho \"$*\" >> " + tree_.Root() + "/systemctl.log\nexit " +
                                     std::to_string(status) + "\n");
  }
  std::string Systemctl() const { return tree_.Root() + "/systemctl"; }
  std::string UnitFolder() const { return tree_.Root() + "/units"; }
  std::string UnitPath() const { return UnitFolder() + "/vellicore-launcher.service"; }
  std::string Calls() const { return ReadFile(tree_.Root() + "/systemctl.log"); }

  // Runs the program with a single argument and returns its exit status, or -1 when it does not
  // end within Wait's limit.
  int Run(const std::string& argument, const std::string& program = kProgram) {
    auto environment = Environment();
    environment["VELLICORE_SYSTEMD_UNIT_DIR"] = UnitFolder();
    environment["VELLICORE_SYSTEMCTL"] = Systemctl();
    LauncherProcess command({program, argument}, environment);
    return command.Wait();
  }
};

TEST_F(ServiceCommandTest, InstallWritesTheUnitEnablesAndStartsIt) {
  ASSERT_EQ(Run("-i"), 0);
  const std::string unit = ReadFile(UnitPath());
  EXPECT_NE(unit.find("\nExecStart=\"" + std::string(kProgram) + "\"\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nType=notify\n"), std::string::npos);
  EXPECT_NE(unit.find("\nEnvironment=\"VELLICORE_COMMON_APPDATA=" + tree_.RequestFolder() + "\"\n"), std::string::npos)
      << unit;
  struct stat info {};
  ASSERT_EQ(stat(UnitPath().c_str(), &info), 0);
  // The unit file must end up with mode 0644 whatever the umask.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  // Order matters: systemd is reloaded before the unit is enabled and started.
  EXPECT_EQ(Calls(), "daemon-reload\nenable vellicore-launcher.service\nstart vellicore-launcher.service\n");
}

TEST_F(ServiceCommandTest, UninstallStopsAndRemovesTheUnit) {
  ASSERT_EQ(Run("-i"), 0);
  // Removing the log leaves only the calls made by the uninstall to compare.
  std::remove((tree_.Root() + "/systemctl.log").c_str());
  ASSERT_EQ(Run("-u"), 0);
  EXPECT_NE(access(UnitPath().c_str(), F_OK), 0);
  EXPECT_EQ(Calls(), "stop vellicore-launcher.service\ndisable vellicore-launcher.service\ndaemon-reload\n");
  // Nothing left to remove: a failure.
  EXPECT_EQ(Run("-u"), 1);
}

TEST_F(ServiceCommandTest, StartOnlyStartsAndReportsAFailure) {
  EXPECT_EQ(Run("-s"), 0);
  EXPECT_EQ(Calls(), "start vellicore-launcher.service\n");
  // Once systemctl fails, both "-s" and "-i" end with status 1, because the install also runs a
  // start.
  SetSystemctlStatus(5);
  EXPECT_EQ(Run("-s"), 1);
  EXPECT_EQ(Run("-i"), 1);
}

TEST_F(ServiceCommandTest, InstallTriesTheStartEvenWhenTheInstallationFails) {
  const struct {
    const char* failure;
    std::function<void()> cause;
    std::string calls;
  } cases[] = {
      {"the unit cannot be written", [this] { std::ofstream(UnitFolder()) << "a file where the folder goes"; },
       "start vellicore-launcher.service\n"},
      {"systemctl fails", [this] { SetSystemctlStatus(1); },
       "daemon-reload\nstart vellicore-launcher.service\n"},
  };
  // Each case starts from no log and no unit folder, so its calls and the failure it causes stand
  // alone.
  for (const auto& c : cases) {
    std::remove((tree_.Root() + "/systemctl.log").c_str());
    std::filesystem::remove_all(UnitFolder());
    // A regular file in place of the unit folder stops the unit from being written, so neither the
    // reload nor the enable is run; a failing systemctl stops after the reload, yet start is tried
    // in both cases.
    c.cause();
    EXPECT_EQ(Run("-i"), 1) << c.failure;
    EXPECT_EQ(Calls(), c.calls) << c.failure;
  }
}

TEST_F(ServiceCommandTest, AnotherSingleArgumentDoesNothing) {
  // Near misses of the accepted switches (another case, a slash, the long form, no dash, empty)
  // must all be refused.
  for (const std::string argument : {"-I", "/i", "--install", "-x", "i", ""}) {
    EXPECT_EQ(Run(argument), 1) << argument;
  }
  // None of them reaches systemctl or writes a unit.
  EXPECT_EQ(Calls(), "");
  EXPECT_NE(access(UnitPath().c_str(), F_OK), 0);
}

}  // namespace
}  // namespace launchertest
