// The hub and its server: port finding, identity lines, ordered stop.
#include "launcher/Communication.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/launcher/LauncherTestSupport.h"

namespace launchertest {
namespace {

// A loopback socket on a port the system picks; listening or only bound.
class HeldPort {
 public:
  // Binding to port 0 lets the kernel pick a free loopback port; getsockname then reads back the
  // port it chose, in network byte order, hence the ntohs.
  explicit HeldPort(bool listening) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address = platform::LoopbackAddress(0);
    socklen_t size = sizeof address;
    bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
    // Only a listening socket accepts a probe connection; a socket that is merely bound refuses it
    // but still keeps the port from any other bind.
    if (listening) listen(fd_, 8);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  // The port is held for exactly the lifetime of the object, so it stays taken for the whole test
  // body.
  ~HeldPort() { close(fd_); }
  uint16_t Port() const { return port_; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// The expectation is only that a later port comes back, not which one: other processes may hold
// the ports just after the held one.
TEST(FindFreeLocalPortTest, SkipsAPortThatAnswers) {
  const HeldPort answering(true);
  const uint16_t found = FindFreeLocalPort(answering.Port());
  EXPECT_GT(found, answering.Port());
}

TEST(WebEngineServerTest, GoesOnScanningWhenTheProbedPortCannotBeBound) {
  // Bound but not listening: the probe is refused, so the port looks free, yet the
  // bind fails; the server must take a later port instead of giving up.
  const HeldPort bound(false);
  // Checks the premise first: the probe must judge the bound port free, or the rest would not
  // exercise the server's retry after a failed bind.
  ASSERT_EQ(FindFreeLocalPort(bound.Port()), bound.Port());
  CWebEngineServer server;
  ASSERT_EQ(server.CreateOnFreePort(bound.Port()), 1);
  EXPECT_GT(server.Port(), bound.Port());
  // The port the server reports, the port it listens on and the port in its identity must all be
  // the same.
  EXPECT_EQ(server.ListenPort(), server.Port());
  EXPECT_EQ(server.Identity().listenPort, server.Port());
  server.Stop();
}

class CommunicationTest : public ::testing::Test {
 protected:
  LauncherTree tree_;
  FakeSessions sessions_;
};

TEST_F(CommunicationTest, InitPrintsTheIdentityLinesAndCloseRunsOnce) {
  LauncherSettings settings = tree_.Settings();
  const HeldPort taken(true);
  settings.firstPort = taken.Port();
  CCommunication::Options options;
  options.sessions = &sessions_;

  const std::string outputPath = tree_.Root() + "/stdout";
  // Flushing before the redirect keeps earlier buffered output out of the file; the flush after
  // Init pushes the identity lines into the file before stdout is restored.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int file = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, STDOUT_FILENO);
  close(file);
  CCommunication hub(settings, options);
  const int started = hub.Init();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);

  ASSERT_EQ(started, 1);
  EXPECT_GT(hub.ListenPort(), taken.Port());
  const std::string output = ReadFile(outputPath);
  EXPECT_NE(output.find("UID = "), std::string::npos) << output;
  EXPECT_NE(output.find("PCName = "), std::string::npos) << output;
  EXPECT_NE(output.find("Listen Port = listen_port=" + std::to_string(hub.ListenPort()) + "\n"), std::string::npos)
      << output;
  // The port that answered is named.
  const std::string first = std::to_string(taken.Port());
  // Either wording passes: the one naming a single taken port, or the one giving a range that
  // starts at the held port.
  EXPECT_TRUE(output.find("Port " + first + " is taken: listening on " + std::to_string(hub.ListenPort())) !=
                  std::string::npos ||
              output.find("Ports " + first + " to ") != std::string::npos)
      << output;

  // A client left connected across Close must see its connection end, so Close is shown to shut
  // open connections as well as the listener.
  const int fd = Connect(hub.ListenPort());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(hub.Close(), 1);
  EXPECT_TRUE(SeesEnd(fd));
  close(fd);
  // A second Close does nothing and returns 0, and the server pointer stays null.
  EXPECT_EQ(hub.Close(), 0);
  EXPECT_EQ(hub.Server(), nullptr);
}

TEST_F(CommunicationTest, JobsQueuedAtStopGoBackToTheirPool) {
  CCommunication::Options options;
  options.sessions = &sessions_;
  options.printIdentity = false;
  std::atomic<int> looks{0};
  // Each request holds a worker for its whole wait; further ones queue up.
  options.finder = [&looks](const std::string&, uid_t) {
    ++looks;
    return false;
  };
  options.pauseMs = CRequestHandOff::kPauseMs;
  {
    CCommunication hub(tree_.Settings(), options);
    ASSERT_EQ(hub.Init(), 1);
    std::vector<int> fds;
    const std::string data =
        "{\"e_data\":\"" + EncipherRequest(R"({"user_id":"a"})", RequestTransport::kJsonp, kCipherKey) + "\"}";
    for (int i = 0; i < 8; ++i) {
      fds.push_back(Connect(hub.ListenPort()));
      SendAll(fds.back(), GetRequest(hub.ListenPort(), "/?callback=cb&method=start_down&data=" + data, kPageReferer));
    }
    // Waits until at least three requests are being handled, so that Close meets both running and
    // queued jobs.
    ASSERT_TRUE(WaitFor([&] { return looks.load() >= 3; }));
    EXPECT_EQ(hub.Close(), 1);
    for (int fd : fds) close(fd);
  }
  // Checked after the hub is destroyed: every job, whether running or still queued at the stop,
  // must have gone back to its pool.
  EXPECT_EQ(_WEB_JOB::InUse(), 0u);
}

}  // namespace
}  // namespace launchertest
