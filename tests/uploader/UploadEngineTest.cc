// The upload engine against its real peers: vsftpd with the storage login for whole,
// resumed and refused uploads; a scripted control connection and a data end driven by
// the test for what vsftpd will not do on demand; the web-API stand-in for the
// storage check. Every transfer must end in exactly one stopped or end message.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/fixtures/LoopbackPorts.h"
#include "tests/fixtures/PatternBytes.h"
#include "tests/fixtures/ScriptedFtpServer.h"
#include "tests/fixtures/VsftpdServer.h"
#include "tests/fixtures/WebApiStandIn.h"
#include "tests/uploader/EngineTestSupport.h"
#include "uploader/StoredCopyCheck.h"
#include "uploader/UploadEngine.h"

namespace engine_test {
namespace {

using S = ScriptedFtpServer;
using Steps = std::vector<S::Step>;
using Clock = std::chrono::steady_clock;

// The bound for each wait for an end message.
constexpr int kEndWaitMs = 60000;
// The descriptor sends this password, and the scripted dialogue expects it after PASS.
constexpr char kPassword[] = "storage-pw-16chr";

// A remote name is a fixed prefix, an underscore and the size. For example, 48 MiB + 5 bytes gives
// "…_50331653". The storage check reads the part before the underscore as the hash and the number
// after it as the size.
std::string KeyOf(int64_t size) { return "9f86d081884c7d65_" + std::to_string(size); }

// A folder of local files and the web-API stand-in of the storage check.
class EngineTest : public ::testing::Test {
 protected:
  // By default the check answers error "404", which ReplySaysStored treats as not stored, so the
  // engine goes to FTP. Tests set "RUN" to reach the stored-copy path.
  void SetUp() override {
    ASSERT_TRUE(web_.Running()) << web_.Error();
    settings_.host = web_.Host();
    settings_.caFile = WebApiStandIn::CaFile();
    ASSERT_TRUE(web_.SetRoutes(R"({"/api/client/nimbrel_api_upload.php": {"json": {"error": "404"}}})"));
  }

  fs::path Local(const std::string& name) const { return fs::path(folders_.Root()) / name; }
  fs::path WriteLocal(const std::string& name, const std::string& bytes) const {
    std::ofstream(Local(name), std::ios::binary) << bytes;
    return Local(name);
  }

  // fileNo 7 makes the temporary name "_tmp_7_" followed by the key, as the tests expect.
  _TRANSFER_DESC Desc(const fs::path& local, int64_t size, uint16_t port) const {
    _TRANSFER_DESC desc;
    desc.fileNo = 7;
    desc.localPath = local.string();
    desc.remoteName = KeyOf(size);
    desc.serverAddress = "127.0.0.1";
    desc.user = VsftpdServer::kStorageUser;
    desc.password = kPassword;
    desc.port = port;
    desc.fileSize = size;
    return desc;
  }

  // Starts the engine on the recorder's thread, as the dialog does on its own.
  void Start(CUploadEngine& engine, const _TRANSFER_DESC& desc) {
    // The target window and the web-API settings are set before StartUpload, and StartUpload runs
    // on the recorder's thread.
    engine.SetTargetWindow(recorder_.Window());
    engine.SetWebApiSettings(settings_);
    recorder_.WindowThreadCall([&] { engine.StartUpload(desc); });
  }

  testing_support::TempFolderEnv folders_;
  WebApiStandIn web_;
  WebApiSettings settings_;
  MessageRecorder recorder_;
};

// This fixture runs vsftpd with the storage login and a rate of 0; the throttled fixtures below
// pass a byte rate here.
class EngineVsftpdTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The test is skipped when vsftpd cannot be started.
    START_VSFTPD_OR_SKIP(server_);
  }
  VsftpdServer server_{{VsftpdServer::Login::kStorageAccount, 0}};
};

TEST_F(EngineVsftpdTest, AFileLandsUnderItsKeyThroughItsTemporaryName) {
  // The size is 5 bytes past a whole number of MiB.
  const int64_t size = 48 * kMiB + 5;
  const fs::path file = WriteLocal("a.bin", PatternBytes(size, 1));
  CUploadEngine engine;
  Start(engine, Desc(file, size, server_.Port()));
  const Received end = recorder_.WaitForEnd(kEndWaitMs);
  ASSERT_EQ(end.message, WM_TRANSFER_END);
  EXPECT_EQ(end.wParam, TRANSFER_END_DONE);
  const auto all = recorder_.All();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().message, WM_TRANSFER_START);
  // The first message is the start, with the offset joined from wParam and lParam equal to 0.
  EXPECT_EQ(all.front().Offset(), 0);
  EXPECT_EQ(engine.Desc().sentCounter, size);
  EXPECT_TRUE(SameFileBytes(file, server_.UploadDir() / KeyOf(size)));
  EXPECT_FALSE(fs::exists(server_.UploadDir() / ("_tmp_7_" + KeyOf(size))));
  const std::string log = server_.Log();
  // Each command must appear quoted somewhere in vsftpd's log. Their order is not checked.
  for (const std::string& command : std::vector<std::string>{"USER vellouser", "SIZE _tmp_7_" + KeyOf(size), "TYPE I", "REST 0",
                                    "STOR _tmp_7_" + KeyOf(size), "RNFR _tmp_7_" + KeyOf(size), "RNTO " + KeyOf(size)}) {
    EXPECT_NE(log.find("\"" + command + "\""), std::string::npos) << command << "\n" << log;
  }
  // Shutdown comes before the count, so a late second end message would still be counted.
  engine.Shutdown();
  EXPECT_EQ(recorder_.Ends().size(), 1u);
}

// A throttled server, so that a stop lands in the middle of the data.
class EngineThrottledTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    START_VSFTPD_OR_SKIP(server_);
  }
  // At 48 MiB per second, 64 MiB takes over a second, which leaves room for a stop at half.
  VsftpdServer server_{{VsftpdServer::Login::kStorageAccount, 48 << 20}};
};

TEST_F(EngineThrottledTest, AnUploadStoppedAtHalfResumesFromTheServersCopyAndEndsIdentical) {
  const int64_t size = 64 * kMiB;
  const fs::path file = WriteLocal("big.bin", PatternBytes(size, 2));
  UploadEngineOptions options;
  options.sender.progressIntervalMs = 20;
  CUploadEngine engine(options);
  // The hook runs on the window thread. Once a progress message reaches 32 MiB it calls Stop, and
  // it calls Stop again for any later progress.
  recorder_.OnMessage([&](const Received& r) {
    if (r.message == WM_TRANSFER_PROGRESS && r.Offset() >= size / 2) engine.Stop();
  });
  Start(engine, Desc(file, size, server_.Port()));
  ASSERT_EQ(recorder_.WaitForEnd(kEndWaitMs).message, WM_TRANSFER_STOPPED);
  const fs::path temporary = server_.UploadDir() / ("_tmp_7_" + KeyOf(size));
  // The server keeps what reached it; the next attempt asks it how much that is.
  std::error_code error;
  // Eventually allows for the server's file to appear some time after the stopped message.
  ASSERT_TRUE(window_test::Eventually([&] { return fs::exists(temporary, error); }));
  EXPECT_FALSE(fs::exists(server_.UploadDir() / KeyOf(size)));
  EXPECT_TRUE(window_test::Eventually([&] { return server_.Log().find("\"QUIT\"") != std::string::npos; }));

  // The hook is cleared before the second start, so the resumed run is not stopped.
  recorder_.OnMessage(nullptr);
  Start(engine, Desc(file, size, server_.Port()));
  // Waits for the second end message overall; the first belongs to the stopped run.
  const Received end = recorder_.WaitForEnd(kEndWaitMs, 2);
  ASSERT_EQ(end.message, WM_TRANSFER_END);
  EXPECT_EQ(end.wParam, TRANSFER_END_DONE);
  int64_t resumedAt = -1;
  // The last start message is the resumed one, so its offset is the resume point.
  for (const Received& r : recorder_.All())
    if (r.message == WM_TRANSFER_START) resumedAt = r.Offset();
  // The resume point must lie between size/4 (16 MiB) and the full size, and the log must show a
  // REST at that offset.
  EXPECT_GE(resumedAt, size / 4);
  EXPECT_LT(resumedAt, size);
  EXPECT_NE(server_.Log().find("\"REST " + std::to_string(resumedAt) + "\""), std::string::npos);
  EXPECT_TRUE(SameFileBytes(file, server_.UploadDir() / KeyOf(size)));
  EXPECT_FALSE(fs::exists(temporary));
  engine.Shutdown();
  EXPECT_EQ(recorder_.Ends().size(), 2u);
}

// A server slow enough that the data outlasts the control reply limit several times.
class EngineSlowServerTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    START_VSFTPD_OR_SKIP(server_);
  }
  // At 12 MiB per second, 64 MiB takes about 5.3 s, more than three times the 1.5 s reply limit.
  VsftpdServer server_{{VsftpdServer::Login::kStorageAccount, 12 << 20}};
};

TEST_F(EngineSlowServerTest, AnUploadLongerThanTheReplyLimitEndsDoneWhileItsDataMoves) {
  const int64_t size = 64 * kMiB;  // about five seconds at the server's rate
  const fs::path file = WriteLocal("long.bin", PatternBytes(size, 3));
  UploadEngineOptions options;
  options.controlReplyTimeout = std::chrono::milliseconds(1500);
  options.sender.progressIntervalMs = 100;
  CUploadEngine engine(options);
  Start(engine, Desc(file, size, server_.Port()));
  const Received end = recorder_.WaitForEnd(kEndWaitMs);
  ASSERT_EQ(end.message, WM_TRANSFER_END);
  EXPECT_EQ(end.wParam, TRANSFER_END_DONE);
  EXPECT_TRUE(SameFileBytes(file, server_.UploadDir() / KeyOf(size)));
  engine.Shutdown();
}

TEST_F(EngineVsftpdTest, ALocalFileThatIsNotTheRegisteredOneFailsAndNothingIsRenamed) {
  const int64_t size = 2 * kMiB;
  const fs::path fifo = Local("fifo");
  // The FIFO has the right path type for a local file but is not a regular file.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    fs::path path;
  } cases[] = {
      {"shorter than registered", WriteLocal("short.bin", PatternBytes(size - 1, 3))},
      {"longer than registered", WriteLocal("long.bin", PatternBytes(size + 1, 3))},
      {"a FIFO", fifo},
      {"missing", Local("missing.bin")},
      {"a relative path", fs::path("short.bin")},
  };
  // One engine serves every case, and the ++ends count waits for each case's own end message.
  CUploadEngine engine;
  size_t ends = 0;
  for (const Case& c : cases) {
    Start(engine, Desc(c.path, size, server_.Port()));
    const Received end = recorder_.WaitForEnd(kEndWaitMs, ++ends);
    EXPECT_EQ(end.message, WM_TRANSFER_END) << c.what;
    EXPECT_EQ(end.wParam, TRANSFER_END_FAILED) << c.what;
  }
  engine.Shutdown();
  // Each case ends exactly once, no file exists under the key, and no RNFR reached the server.
  EXPECT_EQ(recorder_.Ends().size(), std::size(cases));
  EXPECT_FALSE(fs::exists(server_.UploadDir() / KeyOf(size)));
  EXPECT_EQ(server_.Log().find("RNFR"), std::string::npos);
}

// The control connection up to STOR, answered by the script, with the data end of
// the test's own listener.
Steps DialogueUpToStor(const std::string& key, uint16_t dataPort, int64_t offset = 0) {
  const std::string temporary = "_tmp_7_" + key;
  // PASV gives the port as a high byte and a low byte. For example, port 40000 becomes 156,64,
  // because 156*256+64 = 40000.
  const std::string pasv = "127,0,0,1," + std::to_string(dataPort / 256) + "," + std::to_string(dataPort % 256);
  // The script expects PASV before it answers TYPE I, so the engine sends both before reading the
  // 200 reply. SIZE answers 550 for offset 0 and "213 <offset>" otherwise, and REST then carries
  // that offset.
  return {S::Send("220 ready\r\n"),
          S::Expect("USER vellouser"),
          S::Send("331 Password\r\n"),
          S::Expect(std::string("PASS ") + kPassword),
          S::Send("230 Logged in\r\n"),
          S::Expect("SIZE " + temporary),
          S::Send(offset ? "213 " + std::to_string(offset) + "\r\n" : "550 No such file\r\n"),
          S::Expect("TYPE I"),
          S::Expect("PASV"),
          S::Send("200 Binary\r\n"),
          S::Send("227 Entering Passive Mode (" + pasv + ")\r\n"),
          S::Expect("REST " + std::to_string(offset)),
          S::Send("350 Restarting\r\n"),
          S::Expect("STOR " + temporary),
          S::Send("150 Ok to send data\r\n")};
}

// Returns the dialogue with the case's own steps appended.
Steps Then(Steps steps, const Steps& more) {
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

// Every case runs the same dialogue up to STOR and differs only in what follows.
TEST_F(EngineTest, EveryWayADataPhaseEndsGivesExactlyOneEndMessage) {
  const int64_t size = 8 * kMiB;
  const fs::path file = WriteLocal("f.bin", PatternBytes(size, 4));
  struct Case {
    const char* what;
    Steps after;            // what the control connection does once STOR is answered
    bool drain;             // the data end reads everything
    uint32_t expected;      // the end message
    intptr_t code;
  } cases[] = {
      {"the data end stops reading: the write wait runs out", {}, false, WM_TRANSFER_END, TRANSFER_END_FAILED},
      {"the server refuses while the data flows", {S::Send("451 Local error\r\n")}, false, WM_TRANSFER_END,
       TRANSFER_END_FAILED},
      {"the server drops the control connection", {S::Drop()}, false, WM_TRANSFER_END, TRANSFER_END_FAILED},
      {"the data arrives and the rename is refused",
       {S::Send("226 Transfer complete\r\n"), S::Expect("RNFR _tmp_7_" + KeyOf(size)), S::Send("550 No\r\n")},
       true, WM_TRANSFER_END, TRANSFER_END_FAILED},
      {"the data arrives and the rename succeeds",
       {S::Send("226 Transfer complete\r\n"), S::Expect("RNFR _tmp_7_" + KeyOf(size)), S::Send("350 Ready\r\n"),
        S::Expect("RNTO " + KeyOf(size)), S::Send("250 Renamed\r\n"), S::Expect("QUIT")},
       true, WM_TRANSFER_END, TRANSFER_END_DONE},
  };
  size_t ends = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackListener data;
    S server(Then(DialogueUpToStor(KeyOf(size), data.Port()), c.after));
    UploadEngineOptions options;
    // A 300 ms write wait makes the case with no reader fail quickly.
    options.sender.writeWaitMs = 300;
    CUploadEngine engine(options);
    Start(engine, Desc(file, size, server.Port()));
    const int peer = data.Accept(10000);
    ASSERT_GE(peer, 0);
    std::string received;
    // The reader drains only when the case asks it to. Otherwise the thread returns at once and
    // the data end takes nothing.
    std::thread reader([&] {
      if (!c.drain) return;
      char buffer[65536];
      for (ssize_t n; (n = recv(peer, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, size_t(n));
    });
    const Received end = recorder_.WaitForEnd(kEndWaitMs, ++ends);
    // The reader is joined before the socket is closed, so it never reads a closed descriptor.
    reader.join();
    close(peer);
    EXPECT_EQ(end.message, c.expected);
    EXPECT_EQ(end.wParam, c.code);
    if (c.drain) {
      EXPECT_EQ(received, ReadAll(file));
    }
    // The whole script must have been consumed, including the QUIT after a successful rename.
    EXPECT_TRUE(server.WaitForScript(10000)) << server.Failure();
    engine.Shutdown();
    // The count is checked after Shutdown, so a second end message from this case would show here.
    EXPECT_EQ(recorder_.Ends().size(), ends) << "a second end message";
  }
}

// The three phases share one recorder, so their end messages are the first, second and third.
TEST_F(EngineTest, AStopEndsEachPhaseWithOneStoppedMessage) {
  const int64_t size = 4 * kMiB;
  const fs::path file = WriteLocal("s.bin", PatternBytes(size, 5));
  LoopbackListener data;

  // In the dialogue: stopped at once, QUIT on the control connection.
  {
    // The script ends after USER, so the engine is left waiting in the dialogue.
    S server({S::Send("220 ready\r\n"), S::Expect("USER vellouser")});
    CUploadEngine engine;
    Start(engine, Desc(file, size, server.Port()));
    ASSERT_TRUE(server.WaitForScript(10000)) << server.Failure();
    recorder_.WindowThreadCall([&] { engine.Stop(); });
    EXPECT_EQ(recorder_.WaitForEnd(kEndWaitMs, 1).message, WM_TRANSFER_STOPPED);
    EXPECT_TRUE(server.WaitForClientClose(10000));
    EXPECT_EQ(server.Commands().back(), "QUIT");
    engine.Shutdown();
  }
  // In the data phase, while the data end takes nothing: the wait ends with the stop.
  {
    S server(DialogueUpToStor(KeyOf(size), data.Port()));
    CUploadEngine engine;
    Start(engine, Desc(file, size, server.Port()));
    const int peer = data.Accept(10000);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(server.WaitForScript(10000)) << server.Failure();
    const auto stopped = Clock::now();
    recorder_.WindowThreadCall([&] { engine.Stop(); });
    EXPECT_EQ(recorder_.WaitForEnd(kEndWaitMs, 2).message, WM_TRANSFER_STOPPED);
    // The stop must end the blocked write within 2 s.
    EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(2));
    EXPECT_TRUE(server.WaitForClientClose(10000));
    EXPECT_EQ(server.Commands().back(), "QUIT");
    close(peer);
    engine.Shutdown();
  }
  // In the simulated steps of a stored copy.
  {
    // "RUN" sends the engine down the stored-copy path, and RefusedPort leaves no FTP peer to
    // reach.
    ASSERT_TRUE(web_.SetRoutes(R"({"/api/client/nimbrel_api_upload.php": {"json": {"filestate": "RUN"}}})"));
    CUploadEngine engine;
    recorder_.OnMessage([&](const Received& r) {
      if (r.message == WM_TRANSFER_START) engine.Stop();
    });
    // At 200 MiB the stored-copy steps are far from done when the stop arrives at the start
    // message.
    Start(engine, Desc(file, 200 * kMiB, RefusedPort().Port()));
    EXPECT_EQ(recorder_.WaitForEnd(kEndWaitMs, 3).message, WM_TRANSFER_STOPPED);
    EXPECT_LT(engine.Desc().sentCounter, 200 * kMiB);
    engine.Shutdown();
    recorder_.OnMessage(nullptr);
  }
  EXPECT_EQ(recorder_.Ends().size(), 3u);
}

TEST_F(EngineTest, AStoredCopyCompletesWithoutFtpIn10MiBSteps) {
  ASSERT_TRUE(web_.SetRoutes(R"({"/api/client/nimbrel_api_upload.php": {"json": {"filestate": "RUN"}}})"));
  // Accept(0) returning -1 at the end shows that nobody connected.
  LoopbackListener ftp;  // nobody may connect here
  const int64_t size = 125 * kMiB;
  CUploadEngine engine;
  auto desc = Desc(Local("absent.bin"), size, ftp.Port());
  // The transfer starts at 5 MiB, so 120 MiB remain, in twelve steps of 10 MiB. Twelve steps leave
  // eleven 100 ms gaps, hence the 1100 ms bound.
  desc.position = 5 * kMiB;
  const auto started = Clock::now();
  Start(engine, desc);
  const Received end = recorder_.WaitForEnd(kEndWaitMs);
  EXPECT_EQ(end.message, WM_TRANSFER_END);
  EXPECT_EQ(end.wParam, TRANSFER_END_DONE);
  // 120 MiB to go: twelve steps, 100 ms apart.
  EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(1100));
  const auto all = recorder_.All();
  EXPECT_EQ(all.front().message, WM_TRANSFER_START);
  EXPECT_EQ(all.front().Offset(), 5 * kMiB);
  int progress = 0;
  for (const Received& r : all) {
    if (r.message != WM_TRANSFER_PROGRESS) continue;
    ++progress;
    // Each progress offset is 5 MiB plus a whole number of 10 MiB steps: 15, 25, and so on up to
    // 125 MiB.
    EXPECT_EQ((r.Offset() - 5 * kMiB) % (10 * kMiB), 0) << r.Offset();
  }
  EXPECT_GE(progress, 1);
  EXPECT_EQ(engine.Desc().sentCounter, size);
  EXPECT_EQ(ftp.Accept(0), -1);
  engine.Shutdown();

  // The request the check made.
  const auto requests = web_.Requests();
  // The only request is the check. The query is compared only up to "&time=", because the time
  // part changes from run to run.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/client/nimbrel_api_upload.php");
  EXPECT_EQ(requests[0].query.substr(0, requests[0].query.find("&time=")),
            "hash=9f86d081884c7d65&size=" + std::to_string(size) + "&mode=3");
}

TEST_F(EngineTest, ANameTheControlClientRefusesFailsTheFileWithNothingSent) {
  LoopbackListener ftp;
  CUploadEngine engine;
  auto desc = Desc(Local("x.bin"), 10, ftp.Port());
  // The remote name holds a CR LF, and the file must fail before any connection is made.
  desc.remoteName = "abc\r\nDELE x_10";
  Start(engine, desc);
  const Received end = recorder_.WaitForEnd(kEndWaitMs);
  EXPECT_EQ(end.message, WM_TRANSFER_END);
  EXPECT_EQ(end.wParam, TRANSFER_END_FAILED);
  EXPECT_EQ(ftp.Accept(200), -1);
  engine.Shutdown();
  EXPECT_EQ(recorder_.Ends().size(), 1u);
}

TEST(StoredCopyCheckTest, OnlyAHashAndASizeAreAskedAboutAndOnlyRunMeansStored) {
  // The key splits at its underscore into hash and size, with mode=3 and then the time appended.
  EXPECT_EQ(StoredCopyRequestPath("abc_12", 99), "/api/client/nimbrel_api_upload.php?hash=abc&size=12&mode=3&time=99");
  // No path is built for a name with no underscore, a name with two underscores, or an empty name.
  for (const char* name : {"abc", "a_b_12", ""}) EXPECT_FALSE(StoredCopyRequestPath(name, 1)) << name;
  // Only filestate "RUN" as a string, with the error absent or empty, counts as stored. An error
  // of "404" or 404, another state, an array, an empty object, a non-JSON text or an empty body
  // all count as not stored.
  const std::pair<const char*, bool> replies[] = {
      {R"({"filestate":"RUN"})", true},
      {R"({"filestate":"RUN","error":""})", true},
      {R"({"filestate":"RUN","error":"404"})", false},
      {R"({"filestate":"RUN","error":404})", false},
      {R"({"filestate":"STOP"})", false},
      {R"({"filestate":["RUN"]})", false},
      {R"({})", false},
      {"not json", false},
      {"", false},
  };
  for (const auto& [body, stored] : replies) EXPECT_EQ(ReplySaysStored(body), stored) << body;
}

}  // namespace
}  // namespace engine_test
