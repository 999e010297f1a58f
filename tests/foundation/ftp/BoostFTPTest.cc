/*
 * Runs CBoostFTP through upload dialogues against a scripted FTP server on loopback. Each test
 * checks the commands the server saw, the data connections the owner was asked to open, and how
 * the owner was told the transfer ended. A dialogue logs in, asks SIZE of the temporary name to
 * choose a resume offset, and sets binary and passive modes. It then sends REST and STOR, hands
 * the data connection to the owner and, once the transfer is done, renames the temporary file to
 * its final name. The cases cut replies across reads, refuse or drop at each step, time out, stop
 * midway and feed names with line breaks. Each one expects at most one end report.
 */
#include "foundation/ftp/BoostFTP.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/FtpTestOwner.h"
#include "tests/fixtures/LoopbackPorts.h"
#include "tests/fixtures/ScriptedFtpServer.h"

namespace {

using namespace std::chrono_literals;
using S = ScriptedFtpServer;
using Script = std::vector<S::Step>;
using Ends = std::vector<FtpTransferEnd>;

// Upper bound, in ms, for each wait on the server or the owner in these tests.
constexpr int kWaitMs = 5000;

// The client and its owner; the owner's sender is joined before the client goes.
struct Dialogue {
  // Defaults to the client's own connect and reply time-outs. Tests shorten them to reach the
  // time-out paths quickly.
  explicit Dialogue(std::chrono::milliseconds timeout = CBoostNetwork::kDefaultConnectTimeout,
                    std::chrono::milliseconds replyTimeout = CBoostFTP::kDefaultReplyTimeout)
      : ftp(&owner, timeout, replyTimeout) {
    // The owner gets the client only once both exist. ftp was built with a pointer to owner, which
    // is declared first.
    owner.Attach(&ftp);
  }
  ~Dialogue() { owner.Finish(); }
  // Declared before ftp, so it is built first and destroyed last, outliving the client that points
  // to it.
  FtpTestOwner owner;
  CBoostFTP ftp;
};

// 4 << 20 is 4194304 bytes, the file size when a case gives none. The resume cases pass 5000
// instead.
_FTP_CONN_INFO Info(const std::string& host, int port, int64_t fileSize = 4 << 20) {
  _FTP_CONN_INFO info;
  info.host = host;
  info.port = port;
  info.user = "vellouser";
  info.password = "secret";
  // The upload is stored under this name and then renamed from it. The scripts expect SIZE, STOR
  // and RNFR with it, and RNTO with finalName.
  info.tempName = "_tmp_7_abc";
  info.finalName = "abc";
  info.fileSize = fileSize;
  return info;
}

// Joins scripts so cases can be built from the shared pieces below. a is taken by value and
// extended.
Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A 331 after USER makes the client send PASS. One case answers 230 there instead, and no PASS
// follows.
const Script kLogin = {S::Send("220 ready\r\n"), S::Expect("USER vellouser"), S::Send("331 Password\r\n"),
                       S::Expect("PASS secret"), S::Send("230 Logged in\r\n")};
// A 550 to SIZE means no stored copy, so the upload starts at offset 0.
const Script kNoCopy = {S::Expect("SIZE _tmp_7_abc"), S::Send("550 No such file\r\n")};
// The six numbers are four address bytes, then the port as high and low byte: 19 × 256 + 137 =
// 5001, the port RunCase expects.
const std::string kPasv = "227 Entering Passive Mode (10,0,0,5,19,137).\r\n";
// Both replies come in one send, after both commands were read. So the client must send PASV
// without waiting for the answer to TYPE I, or the script would stall.
const Script kPassive = {S::Expect("TYPE I"), S::Expect("PASV"), S::Send("200 Binary\r\n" + kPasv)};
// REST with the chosen offset, its 350, then STOR of the temporary name. The callers' scripts add
// the replies to STOR.
Script Store(int64_t offset) {
  return {S::Expect("REST " + std::to_string(offset)), S::Send("350 Restarting\r\n"), S::Expect("STOR _tmp_7_abc")};
}
// After STOR come 150 and 226, then the rename. The closing 250 is left to each case, so some can
// drop or refuse instead.
const Script kRename = {S::Send("150 Ok to send\r\n"), S::Send("226 Transfer complete\r\n"),
                        S::Expect("RNFR _tmp_7_abc"), S::Send("350 Ready\r\n"), S::Expect("RNTO abc")};

// What the test does once the owner was asked for the data connection: nothing, call Rename, or
// call Quit.
enum class AfterOpen { kNothing, kRename, kQuit };

struct Case {
  const char* what;
  Script script;
  Ends ends;
  std::vector<int64_t> offsets;  // of the data connections the owner was asked for
  AfterOpen afterOpen = AfterOpen::kNothing;
  // Size of the local file. The resume cases set 5000 so that the stored sizes can be compared
  // with it.
  int64_t fileSize = 4 << 20;
  // The owner's answer when asked to open the data connection. false makes the open fail.
  bool ownerOpens = true;
  bool clientCloses = true;  // the client ends the control connection itself
};

void RunCase(const Case& c) {
  SCOPED_TRACE(c.what);
  S server(c.script);
  Dialogue dialogue;
  dialogue.owner.AnswerOpen(c.ownerOpens);
  // Connect only starts the dialogue. Its outcome comes later through the owner's end reports,
  // even when the connection fails.
  ASSERT_TRUE(dialogue.ftp.Connect(Info("127.0.0.1", server.Port(), c.fileSize)));
  if (c.afterOpen != AfterOpen::kNothing) {
    // The owner acts as soon as it was asked for the data connection, while the
    // replies to STOR may still be on their way.
    ASSERT_TRUE(dialogue.owner.WaitForOpens(1, kWaitMs));
    if (c.afterOpen == AfterOpen::kRename) {
      EXPECT_TRUE(dialogue.ftp.Rename());
    } else {
      dialogue.ftp.Quit();
    }
  }
  // The server must have received every expected command and sent every reply in its script.
  EXPECT_TRUE(server.WaitForScript(kWaitMs)) << server.Failure();
  // Cases that end with a drop skip this, since the server closed first.
  if (c.clientCloses) {
    EXPECT_TRUE(server.WaitForClientClose(kWaitMs));
  }
  // The wait's result is not checked here. The comparison below is what fails if the ends differ.
  dialogue.owner.WaitForEnds(c.ends.size(), kWaitMs);
  std::this_thread::sleep_for(100ms);  // room for a wrong second report
  EXPECT_EQ(dialogue.owner.Ends(), c.ends);

  std::vector<int64_t> offsets;
  for (const auto& open : dialogue.owner.Opens()) {
    offsets.push_back(open.offset);
    // The 227 named 10.0.0.5: the data goes to the control connection's peer.
    EXPECT_EQ(open.target.address, "127.0.0.1");
    EXPECT_EQ(open.target.port, 5001);
  }
  EXPECT_EQ(offsets, c.offsets);

  // The commands the server should have seen are exactly the script's Expect steps, in order.
  std::vector<std::string> expected;
  for (const auto& step : c.script) {
    if (step.kind == S::Step::kExpect) expected.push_back(step.text);
  }
  // A finished dialogue ends with a QUIT that the scripts do not list. It is added only when the
  // client closes after reporting done, so the drop case expects none.
  if (c.clientCloses && c.ends == Ends{FtpTransferEnd::kDone}) expected.push_back("QUIT");  // after the 250
  EXPECT_EQ(server.Commands(), expected);
}

// Replies must be framed by lines and multi-line codes, not by reads. In the first case SIZE
// answers 1048576, less than the 4194304-byte file, so REST and the owner's offset are 1048576. A
// 250 is also taken as the end of STOR.
TEST(CBoostFTPTest, RunsTheUploadDialogueHoweverTheRepliesAreCut) {
  const Case cases[] = {
      {"multi-line greeting in two reads, a reply split inside its line, two replies in one read",
       Script{S::Send("220-Welcome to the\r\n"), S::Pause(50), S::Send("220 storage server\r\n"),
              S::Expect("USER vellouser"), S::Send("33"), S::Pause(50), S::Send("1 Password\r\n"),
              S::Expect("PASS secret"), S::Send("230 Logged in\r\n"), S::Expect("SIZE _tmp_7_abc"),
              S::Send("213 1048576\r\n")} +
           kPassive + Store(1048576) + kRename + Script{S::Send("250 Renamed\r\n")},
       Ends{FtpTransferEnd::kDone}, {1048576}, AfterOpen::kRename},
      {"a server that ends STOR with 250", kLogin + kNoCopy + kPassive + Store(0) +
           Script{S::Send("150 Ok\r\n"), S::Send("250 Stored\r\n"), S::Expect("RNFR _tmp_7_abc"),
                  S::Send("350 Ready\r\n"), S::Expect("RNTO abc"), S::Send("250 Renamed\r\n")},
       Ends{FtpTransferEnd::kDone}, {0}, AfterOpen::kRename},
      {"a server that takes in the data before it answers STOR, and reads commands meanwhile: RNFR waits for 226",
       kLogin + kNoCopy + kPassive + Store(0) +
           Script{S::Send("150 Ok to send\r\n"), S::Quiet(300), S::Send("226 Transfer complete\r\n"),
                  S::Expect("RNFR _tmp_7_abc"), S::Send("350 Ready\r\n"), S::Expect("RNTO abc"),
                  S::Send("250 Renamed\r\n")},
       Ends{FtpTransferEnd::kDone}, {0}, AfterOpen::kRename},
      {"the server drops right after the rename's 250",
       kLogin + kNoCopy + kPassive + Store(0) + kRename + Script{S::Send("250 Renamed\r\n"), S::Drop()},
       Ends{FtpTransferEnd::kDone}, {0}, AfterOpen::kRename, 4 << 20, true, false},
      {"a login without password, a reply that is a bare code", Script{S::Send("220 ready\r\n"), S::Expect("USER vellouser"),
                                          S::Send("230 Logged in\r\n")} +
                                       kNoCopy + Script{S::Expect("TYPE I"), S::Expect("PASV"), S::Send("200\r\n" + kPasv)} +
                                       Store(0) + Script{S::Expect("QUIT")},
       Ends{}, {0}, AfterOpen::kQuit},
  };
  for (const auto& c : cases) RunCase(c);
}

// The offset is the stored size when that is at most the file size: 4000 or 5000 of 5000. A longer
// copy (5001) or a size that is not a number restarts at 0.
TEST(CBoostFTPTest, ResumesFromTheStoredSizeOnlyWhenItFitsTheFile) {
  const Case cases[] = {
      {"no stored copy", kLogin + kNoCopy + kPassive + Store(0) + Script{S::Expect("QUIT")}, Ends{}, {0},
       AfterOpen::kQuit},
      {"a partial copy", kLogin + Script{S::Expect("SIZE _tmp_7_abc"), S::Send("213 4000\r\n")} + kPassive +
                             Store(4000) + Script{S::Expect("QUIT")},
       Ends{}, {4000}, AfterOpen::kQuit, 5000},
      {"a copy as long as the file", kLogin + Script{S::Expect("SIZE _tmp_7_abc"), S::Send("213 5000\r\n")} +
                                         kPassive + Store(5000) + Script{S::Expect("QUIT")},
       Ends{}, {5000}, AfterOpen::kQuit, 5000},
      {"a copy longer than the file is not a prefix of it",
       kLogin + Script{S::Expect("SIZE _tmp_7_abc"), S::Send("213 5001\r\n")} + kPassive + Store(0) +
           Script{S::Expect("QUIT")},
       Ends{}, {0}, AfterOpen::kQuit, 5000},
      {"a size that is no number", kLogin + Script{S::Expect("SIZE _tmp_7_abc"), S::Send("213 lots\r\n")} +
                                       kPassive + Store(0) + Script{S::Expect("QUIT")},
       Ends{}, {0}, AfterOpen::kQuit, 5000},
  };
  for (const auto& c : cases) RunCase(c);
}

// Each failure, at a different step, must produce exactly one kFailed. The offsets show that the
// owner is asked for a data connection only in the cases that reached STOR.
TEST(CBoostFTPTest, EndsAFailedDialogueWithOneFailureReport) {
  // A 227 without parentheses, or with a field over 255, gives no usable address and port, and the
  // dialogue fails.
  const Ends failed = {FtpTransferEnd::kFailed};
  const Case cases[] = {
      {"login refused", Script{S::Send("220 ready\r\n"), S::Expect("USER vellouser"), S::Send("530 Not allowed\r\n")},
       failed, {}},
      {"a reply that is no reply", Script{S::Send("220 ready\r\n"), S::Expect("USER vellouser"), S::Send("hello\r\n")},
       failed, {}},
      {"227 without parentheses",
       kLogin + kNoCopy + Script{S::Expect("TYPE I"), S::Expect("PASV"),
                                 S::Send("200 Binary\r\n227 Entering Passive Mode 10,0,0,5,19,137\r\n")},
       failed, {}},
      {"227 with a number above 255",
       kLogin + kNoCopy + Script{S::Expect("TYPE I"), S::Expect("PASV"),
                                 S::Send("200 Binary\r\n227 Entering Passive Mode (10,0,0,5,300,137)\r\n")},
       failed, {}},
      {"binary type refused", kLogin + kNoCopy + Script{S::Expect("TYPE I"), S::Expect("PASV"),
                                                        S::Send("504 No binary\r\n" + kPasv)},
       failed, {}},
      {"passive mode refused", kLogin + kNoCopy + Script{S::Expect("TYPE I"), S::Expect("PASV"),
                                                         S::Send("200 Binary\r\n425 No passive\r\n")},
       failed, {}},
      {"REST refused", kLogin + kNoCopy + kPassive + Script{S::Expect("REST 0"), S::Send("502 No REST\r\n")}, failed,
       {}},
      {"STOR refused after the data connection was asked for",
       kLogin + kNoCopy + kPassive + Store(0) + Script{S::Send("553 Could not create file\r\n")}, failed, {0}},
      {"RNFR refused", kLogin + kNoCopy + kPassive + Store(0) +
                           Script{S::Send("150 Ok\r\n226 Done\r\n"), S::Expect("RNFR _tmp_7_abc"),
                                  S::Send("550 No such file\r\n")},
       failed, {0}, AfterOpen::kRename},
      {"RNTO refused", kLogin + kNoCopy + kPassive + Store(0) + kRename + Script{S::Send("553 Not allowed\r\n")},
       failed, {0}, AfterOpen::kRename},
      {"connection dropped mid-dialogue", kLogin + Script{S::Expect("SIZE _tmp_7_abc"), S::Drop()}, failed, {},
       AfterOpen::kNothing, 4 << 20, true, false},
      {"connection dropped during the data phase", kLogin + kNoCopy + kPassive + Store(0) +
                                                       Script{S::Send("150 Ok\r\n"), S::Drop()},
       failed, {0}, AfterOpen::kNothing, 4 << 20, true, false},
  };
  for (const auto& c : cases) RunCase(c);
}

// In the first case the owner's Quit during the data phase still sends QUIT. In the second the
// refused open makes the client close right after STOR, without QUIT. Neither case reports an end.
TEST(CBoostFTPTest, EndsWithoutAReportWhenTheOwnerStopsOrRefusesTheDataConnection) {
  const Case cases[] = {
      {"the owner stops during the data phase",
       kLogin + kNoCopy + kPassive + Store(0) + Script{S::Send("150 Ok\r\n"), S::Expect("QUIT")}, Ends{}, {0},
       AfterOpen::kQuit},
      {"the owner cannot open the data connection", kLogin + kNoCopy + kPassive + Store(0), Ends{}, {0},
       AfterOpen::kNothing, 4 << 20, false},
  };
  for (const auto& c : cases) RunCase(c);
}

TEST(CBoostFTPTest, AConnectThatFailsIsReportedOnce) {
  // One port refuses connections and one accepts none in time, covering the two network failures
  // beside name resolution.
  RefusedPort refused;
  UnansweredPort silent;
  const struct {
    const char* what;
    _FTP_CONN_INFO info;
  } cases[] = {
      {"refused", Info("127.0.0.1", refused.Port())},
      {"unresolvable", Info("no-such-host.invalid", 21)},
      {"no answer within the time-out", Info("127.0.0.1", silent.Port())},
  };
  for (const auto& c : cases) {
    // A 300 ms connect time-out makes the silent port fail quickly.
    Dialogue dialogue(300ms);
    ASSERT_TRUE(dialogue.ftp.Connect(c.info)) << c.what;
    EXPECT_TRUE(dialogue.owner.WaitForEnds(1, kWaitMs)) << c.what;
    // Gives a wrong second report time to arrive, so the check is for exactly one report.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(dialogue.owner.Ends(), Ends{FtpTransferEnd::kFailed}) << c.what;
    // After a failed connect there is no session, and SessionId reads 0.
    EXPECT_EQ(dialogue.ftp.SessionId(), 0u) << c.what;
  }
}

TEST(CBoostFTPTest, AStopWhileConnectingReportsNothing) {
  UnansweredPort silent;
  Dialogue dialogue(300ms);
  ASSERT_TRUE(dialogue.ftp.Connect(Info("127.0.0.1", silent.Port())));
  // Quit comes while the connect is still pending.
  dialogue.ftp.Quit();
  std::this_thread::sleep_for(600ms);  // past the time-out
  // A stop gives no end report, even though the time-out would otherwise have failed the connect.
  EXPECT_EQ(dialogue.owner.Ends(), Ends{});
}

// Short, so a missing reply fails fast, yet longer than the 200 ms gaps in the test below.
constexpr auto kReplyLimit = 500ms;

TEST(CBoostFTPTest, AReplyAwaitedForTheWholeLimitFailsTheDialogue) {
  const struct {
    const char* what;
    Script script;  // then silence, the connection left open
  } cases[] = {
      {"a greeting that never comes", {}},
      {"no answer to USER", Script{S::Send("220 ready\r\n"), S::Expect("USER vellouser")}},
      {"no answer to PASV",
       kLogin + kNoCopy + Script{S::Expect("TYPE I"), S::Expect("PASV"), S::Send("200 Binary\r\n")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    S server(c.script);
    Dialogue dialogue(CBoostNetwork::kDefaultConnectTimeout, kReplyLimit);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(dialogue.ftp.Connect(Info("127.0.0.1", server.Port())));
    EXPECT_TRUE(dialogue.owner.WaitForEnds(1, kWaitMs));
    // The failure comes no sooner than the limit after Connect.
    EXPECT_GE(std::chrono::steady_clock::now() - started, kReplyLimit);
    EXPECT_TRUE(server.WaitForScript(kWaitMs)) << server.Failure();
    // After a reply time-out the client closes the control connection itself.
    EXPECT_TRUE(server.WaitForClientClose(kWaitMs));
    std::this_thread::sleep_for(100ms);  // room for a wrong second report
    EXPECT_EQ(dialogue.owner.Ends(), Ends{FtpTransferEnd::kFailed});
    EXPECT_EQ(dialogue.ftp.SessionId(), 0u);
  }
}

TEST(CBoostFTPTest, RepliesThatKeepComingAndDataThatKeepsMovingAreNeverLate) {
  // Every reply comes within the limit, the whole dialogue takes five times as
  // long, and STOR's final reply comes more than twice the limit after its 150.
  const auto gap = S::Pause(200);
  // Each of the five 200 ms gaps before a reply stays under the 500 ms limit. The 1200 ms pause
  // between 150 and 226 is covered only while the owner keeps calling DataMoved.
  const Script script = {gap, S::Send("220 ready\r\n"), S::Expect("USER vellouser"), gap,
                         S::Send("331 Password\r\n"), S::Expect("PASS secret"), gap, S::Send("230 Logged in\r\n"),
                         S::Expect("SIZE _tmp_7_abc"), gap, S::Send("550 No such file\r\n"), S::Expect("TYPE I"),
                         S::Expect("PASV"), gap, S::Send("200 Binary\r\n" + kPasv), S::Expect("REST 0"), gap,
                         S::Send("350 Restarting\r\n"), S::Expect("STOR _tmp_7_abc"), S::Send("150 Ok to send\r\n"),
                         S::Pause(1200), S::Send("226 Transfer complete\r\n"), S::Expect("RNFR _tmp_7_abc"),
                         S::Send("350 Ready\r\n"), S::Expect("RNTO abc"), S::Send("250 Renamed\r\n")};
  const struct {
    const char* what;
    bool dataMoves;
    Ends ends;
  } cases[] = {
      {"the owner's data moves until STOR is answered", true, Ends{FtpTransferEnd::kDone}},
      {"the owner's data stands still", false, Ends{FtpTransferEnd::kFailed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    S server(script);
    Dialogue dialogue(CBoostNetwork::kDefaultConnectTimeout, kReplyLimit);
    ASSERT_TRUE(dialogue.ftp.Connect(Info("127.0.0.1", server.Port())));
    ASSERT_TRUE(dialogue.owner.WaitForOpens(1, kWaitMs)) << server.Failure();
    // The owner's data connection, moving a piece every 50 ms for 1.3 s.
    for (int piece = 0; piece < 26; ++piece) {
      if (c.dataMoves) dialogue.ftp.DataMoved();
      std::this_thread::sleep_for(50ms);
    }
    // With moving data the 1300 ms loop outlasts the 1200 ms pause, and Rename succeeds. With
    // still data the wait after 150 passed the limit, the dialogue has already failed, and Rename
    // returns false.
    EXPECT_EQ(dialogue.ftp.Rename(), c.dataMoves);
    EXPECT_TRUE(dialogue.owner.WaitForEnds(1, kWaitMs));
    std::this_thread::sleep_for(100ms);  // room for a wrong second report
    EXPECT_EQ(dialogue.owner.Ends(), c.ends);
    // With still data the client never reaches the rename, so the script is not checked.
    if (c.dataMoves) {
      EXPECT_TRUE(server.WaitForScript(kWaitMs)) << server.Failure();
    }
  }
}

TEST(CBoostFTPTest, ANameThatCouldChangeACommandIsRefusedBeforeAnythingIsSent) {
  LoopbackListener listener;
  Dialogue dialogue;
  // Each of the four text fields in turn gets each bad value: CR LF, a bare LF, and an embedded
  // NUL. The length 3 keeps the NUL in the string.
  for (auto field : {&_FTP_CONN_INFO::user, &_FTP_CONN_INFO::password, &_FTP_CONN_INFO::tempName,
                     &_FTP_CONN_INFO::finalName}) {
    for (const std::string& bad :
         std::vector<std::string>{"x\r\nDELE important", "x\nDELE important", std::string("x\0y", 3)}) {
      _FTP_CONN_INFO info = Info("127.0.0.1", listener.Port());
      info.*field = bad;
      // Connect refuses each one at once, before opening any connection.
      EXPECT_FALSE(dialogue.ftp.Connect(info));
    }
  }
  // No connection reached the listener, and no end was reported.
  EXPECT_EQ(listener.Accept(200), -1);
  EXPECT_EQ(dialogue.owner.Ends(), Ends{});

  S server(kLogin + Script{S::Expect("SIZE _tmp_7_abc")});
  ASSERT_TRUE(dialogue.ftp.Connect(Info("127.0.0.1", server.Port())));
  ASSERT_TRUE(server.WaitForScript(kWaitMs)) << server.Failure();
  // SendCommand on a live dialogue also refuses an argument with a line break. The commands seen
  // end with SIZE and QUIT, so nothing of it was sent.
  EXPECT_FALSE(dialogue.ftp.SendCommand(kFtpDele, "a\r\nDELE b"));
  dialogue.ftp.Quit();
  ASSERT_TRUE(server.WaitForClientClose(kWaitMs));
  EXPECT_EQ(server.Commands(), (std::vector<std::string>{"USER vellouser", "PASS secret", "SIZE _tmp_7_abc", "QUIT"}));
}

// The first server answers late and drops after the client has already started a second dialogue.
// That reply and drop must not end the new dialogue, whose own 530 then gives the single kFailed.
TEST(CBoostFTPTest, ANewDialogueIsNotEndedByTheEarlierOnesConnection) {
  S first({S::Send("220 first\r\n"), S::Expect("USER vellouser"), S::Pause(300), S::Send("530 late\r\n"), S::Drop()});
  // The 1500 ms pause keeps the second dialogue waiting well past the first server's late reply
  // and drop.
  S second({S::Send("220 second\r\n"), S::Expect("USER vellouser"), S::Pause(1500), S::Send("530 Not allowed\r\n")});
  Dialogue dialogue;
  ASSERT_TRUE(dialogue.ftp.Connect(Info("127.0.0.1", first.Port())));
  // Waits up to 500 × 10 ms = 5 s for USER to reach the first server, so that the second Connect
  // replaces a dialogue in progress.
  for (int i = 0; i < 500 && first.Commands().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(dialogue.ftp.Connect(Info("127.0.0.1", second.Port())));

  ASSERT_TRUE(first.WaitForScript(kWaitMs)) << first.Failure();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(dialogue.owner.Ends(), Ends{});  // the first one's reply and drop went unheard

  ASSERT_TRUE(second.WaitForScript(kWaitMs)) << second.Failure();
  EXPECT_TRUE(dialogue.owner.WaitForEnds(1, kWaitMs));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(dialogue.owner.Ends(), Ends{FtpTransferEnd::kFailed});
}

}  // namespace
