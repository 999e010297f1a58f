// Start requests of the pages through both transports, end to end over loopback:
// deciphering, the request file, the Updater, the answer, and what the trace shows.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "tests/launcher/LauncherTestSupport.h"
#include "launcher/Codecs.h"
#include "launcher/LauncherJson.h"
#include "launcher/handoff/RequestFiles.h"

namespace launchertest {
namespace {

using Clock = std::chrono::steady_clock;

// A start request enciphered from this text should leave kFileText plus a zero byte in the request
// file. Neither the password nor the list value may show in the trace.
constexpr char kPlain[] =
    R"({"user_id":"kim","user_pwd":"Secret-Pw-42","down_list":["313233"],"my_purchase_idx":["9"],"time_stamp":"1"})";
constexpr char kFileText[] = R"({  "board_idx":["123"],  "purchase_idx":["9"]})";

// Builds the event a page expects for a start result: the event name, then an array holding one
// escaped JSON string. For example, ("down_start_result", true) gives
// 42["down_start_result",["{\"result\":\"ok\"}"]].
std::string ResultEvent(const char* event, bool ok) {
  return std::string("42[\"") + event + "\",[\"{\\\"result\\\":\\\"" + (ok ? "ok" : "failed") + "\\\"}\"]]";
}

// Standard output into a file for the length of a test.
class CapturedOutput {
 public:
  // Flushing first keeps earlier buffered output out of the file. The saved duplicate of
  // descriptor 1 allows restoring it later. The file is created with mode 0600 and truncated.
  explicit CapturedOutput(const std::string& path) : path_(path) {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
  ~CapturedOutput() { Restore(); }
  // Restoring before the read flushes every write made during the capture into the file. Output
  // after this call goes to the real stdout again.
  std::string Text() {
    Restore();
    return ReadFile(path_);
  }

 private:
  // saved_ is -1 after the first call, so the destructor does nothing once Text() has run.
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

using PageRequestsTest = HubFixture;

// With the client running, the page gets ok and the client's file holds kFileText with its zero
// terminator. No Updater log appears within 100 ms.
TEST_F(PageRequestsTest, StartDownEventWithTheClientRunningWritesItsFileAndAnswersOk) {
  programs_.Run(kDownloaderProgramName);
  const Page page = OpenPage();
  page.Emit(R"(42["start_down",)" + StartData(kPlain, RequestTransport::kWebSocket) + "]");
  EXPECT_EQ(page.NextText(), ResultEvent("down_start_result", true));
  EXPECT_EQ(ReadFile(tree_.RequestFile(kDownloadFileForClient)), std::string(kFileText) + '\0');
  EXPECT_TRUE(NeverAppears(tree_.UpdaterLog(), 100));
}

// Without the client, the page is told failed, yet the upload list is still written to the
// Updater's file. The test waits for "end" in the Updater log, then checks that the log names the
// upload, user id, password and file path.
TEST_F(PageRequestsTest, StartUpEventWithoutTheClientStartsTheUpdaterAndAnswersFailed) {
  const Page page = OpenPage();
  const std::string plain = R"({"user_id":"kim","user_pwd":"pw","up_list":"5,6"})";
  page.Emit(R"(42["start_up",)" + StartData(plain, RequestTransport::kWebSocket) + "]");
  EXPECT_EQ(page.NextText(), ResultEvent("up_start_result", false));
  EXPECT_EQ(ReadFile(tree_.RequestFile(kUploadFileForUpdater)), std::string("5,6") + '\0');
  WaitFor([&] { return ReadFile(tree_.UpdaterLog()).find("end") != std::string::npos; });
  EXPECT_NE(ReadFile(tree_.UpdaterLog()).find("bbs upload kim pw " + tree_.RequestFile(kUploadFileForUpdater)),
            std::string::npos);
}

// The answer goes through the dotted callback the request named, as JavaScript. Once the uploader
// runs, start_upload is answered ok as well.
TEST_F(PageRequestsTest, JsonpStartDownIsAnsweredThroughItsCallback) {
  programs_.Run(kDownloaderProgramName);
  const std::string data = StartData(kPlain, RequestTransport::kJsonp);
  const HttpResponse response = Get("/?callback=page.cb_1&method=start_down&data=" + data, kPageReferer);
  EXPECT_EQ(response.body, R"(page.cb_1({"result":"ok"}))");
  EXPECT_TRUE(response.HasHeader("Content-Type: application/javascript"));
  EXPECT_EQ(ReadFile(tree_.RequestFile(kDownloadFileForClient)), std::string(kFileText) + '\0');

  programs_.Run(kUploaderProgramName);
  const std::string upload = StartData(R"({"up_list":"1"})", RequestTransport::kJsonp);
  EXPECT_EQ(Get("/?callback=cb&method=start_upload&data=" + upload, kPageReferer).body, R"(cb({"result":"ok"}))");
}

// A page of any site can load a script with neither Origin nor Referer: only the connect
// probe is served that way, never a start request.
TEST_F(PageRequestsTest, JsonpStartRequestsThatNameNoPageAreRefused) {
  programs_.Run(kDownloaderProgramName);
  programs_.Run(kUploaderProgramName);
  const std::string down = StartData(kPlain, RequestTransport::kJsonp);
  const std::string up = StartData(R"({"up_list":"1"})", RequestTransport::kJsonp);
  // Without Origin or Referer, both start methods get 403 and no request file appears. The connect
  // probe still answers, and an allowed Origin alone lets start_down through.
  EXPECT_NE(Get("/?callback=cb&method=start_down&data=" + down).StatusLine().find(" 403 "), std::string::npos);
  EXPECT_NE(Get("/?callback=cb&method=start_upload&data=" + up).StatusLine().find(" 403 "), std::string::npos);
  EXPECT_TRUE(NeverAppears(tree_.RequestFile(kDownloadFileForClient), 200));
  EXPECT_EQ(Get("/?callback=cb&method=connect").body, R"(cb({"result":"connected"}))");
  EXPECT_EQ(Get("/?callback=cb&method=start_down&data=" + down, std::string("Origin: ") + kAllowedOrigin + "\r\n").body,
            R"(cb({"result":"ok"}))");
}

// The play file keeps the deciphered text byte for byte, with no rewrite from a parse. Anything
// from the first zero byte on is cut off. A stream start is answered with the up_start_result
// event.
TEST_F(PageRequestsTest, AStreamsPlayFileHoldsThePlainTextAsThePageEncipheredIt) {
  programs_.Run("vlc");
  // Spacing, key order and escapes that writing the parsed request anew would change.
  const std::string laidOut = "{\"port\":\"8080\", \"file\":\"12_3456\",\"title\":\"caf\xC3\xA9 \\/ \\u00e9\"}";
  const struct {
    std::string plain;
    std::string file;
  } cases[] = {
      {laidOut, laidOut},
      // The plain text ends at its first zero byte.
      {std::string(R"({"file":"1_2"})") + '\0' + R"({"x":1})", R"({"file":"1_2"})"},
  };
  const Page page = OpenPage();
  for (const auto& c : cases) {
    page.Emit(R"(42["start_stream",)" + StartData(c.plain, RequestTransport::kWebSocket) + "]");
    // ASSERT stops the test before the file check could read a play file left by the other case.
    ASSERT_EQ(page.NextText(), ResultEvent("up_start_result", true)) << c.file;
    EXPECT_EQ(ReadFile(tree_.RequestFile(kPlayFile)), c.file + '\0');
  }
}

// Four requests that do not decipher get no answer and write no file, and the trace must not show
// the foreign ciphertext. Three come over the WebSocket (another key, "!!!", a number) and one by
// JSONP; each leaves one "Start request dropped: " line.
TEST_F(PageRequestsTest, RequestsThatDoNotDecipherAreDroppedWithoutAnAnswerButTraced) {
  programs_.Run(kDownloaderProgramName);
  CapturedOutput output(tree_.Root() + "/stdout");
  const Page page = OpenPage();
  // Enciphered with another key, and not enciphered at all.
  const std::string foreign = EncipherRequest(kPlain, RequestTransport::kWebSocket, "OtherKey12345");
  page.Emit(R"(42["start_down",{"servicecode":1,"e_data":")" + foreign + R"("}])");
  page.Emit(R"(42["start_down",{"servicecode":1,"e_data":"!!!"}])");
  page.Emit(R"(42["start_down",{"servicecode":1,"e_data":5}])");
  EXPECT_TRUE(StaysQuiet(page.fd, 200));
  const int fd = Client();
  SendAll(fd, GetRequest(port_, "/?callback=cb&method=start_down&data={\"e_data\":\"zz\"}", kPageReferer));
  EXPECT_TRUE(EndsUnanswered(fd));
  EXPECT_TRUE(NeverAppears(tree_.RequestFile(kDownloadFileForClient), 0));
  // Searching again from at + 1 counts each occurrence of the marker once.
  const auto dropped = [this] {
    const std::string trace = ReadFile(tree_.Root() + "/stdout");
    size_t lines = 0;
    for (size_t at = trace.find("Start request dropped: "); at != std::string::npos;
         at = trace.find("Start request dropped: ", at + 1)) {
      ++lines;
    }
    return lines;
  };
  // WaitFor allows for the trace lines being written after the requests were sent. Text() then
  // restores stdout, and the count is checked again on the final file.
  EXPECT_TRUE(WaitFor([&] { return dropped() == 4; }));
  const std::string trace = output.Text();
  EXPECT_EQ(dropped(), 4u) << trace;
  EXPECT_EQ(trace.find(foreign.substr(0, 12)), std::string::npos) << trace;
}

// The same plain request comes in over both transports. The trace keeps the request line with
// values stripped, but not the hex e_data, its decoded bytes, the password or the list value.
TEST_F(PageRequestsTest, TheTraceShowsTheRequestLineButNoSecret) {
  programs_.Run(kDownloaderProgramName);
  CapturedOutput output(tree_.Root() + "/stdout");
  const std::string data = StartData(kPlain, RequestTransport::kJsonp);
  ASSERT_EQ(Get("/?callback=cb&method=start_down&data=" + data, kPageReferer).body, R"(cb({"result":"ok"}))");
  const Page page = OpenPage();
  page.Emit(R"(42["start_down",)" + StartData(kPlain, RequestTransport::kWebSocket) + "]");
  ASSERT_EQ(page.NextText(), ResultEvent("down_start_result", true));
  const std::string trace = output.Text();
  EXPECT_NE(trace.find("RecvData : GET /?callback&method&data HTTP/1.1"), std::string::npos) << trace;
  const auto eData = ParseJson(data);
  ASSERT_TRUE(eData);
  // The first 16 characters of the hex, and of its decoded bytes, are what the trace is searched
  // for.
  const std::string hex = (*eData)["e_data"].asString();
  EXPECT_EQ(trace.find(hex.substr(0, 16)), std::string::npos) << trace;
  EXPECT_EQ(trace.find(HexDecode(hex).substr(0, 16)), std::string::npos) << trace;
  EXPECT_EQ(trace.find("Secret-Pw-42"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("313233"), std::string::npos) << trace;
}

// Even a connect answered where it was framed is traced, with its RecvData line between two rules
// of 60 "=" signs.
TEST_F(PageRequestsTest, AJsonpConnectAnsweredWhereFramedIsTracedAsABlockOfThreeLines) {
  CapturedOutput output(tree_.Root() + "/stdout");
  ASSERT_EQ(Get("/?callback=cb&method=connect").body, R"(cb({"result":"connected"}))");
  const std::string rule(60, '=');
  EXPECT_NE(output.Text().find(rule + "\nRecvData : GET /?callback&method HTTP/1.1\n" + rule + "\n"), std::string::npos);
}

// Three pages whose start requests wait for a client that never comes, one on each
// request worker.
class WaitingRequestsFixture : public HubFixture {
 protected:
  // Each page gets a read timeout of 10, since its answer only comes once the hand-off gives up.
  std::vector<Page> OpenWaitingPages() {
    std::vector<Page> pages;
    for (int i = 0; i < 3; ++i) {
      pages.push_back(OpenPage());
      SetReadTimeout(pages.back().fd, 10);
    }
    return pages;
  }
  static void EmitStartDown(const std::vector<Page>& pages) {
    for (const Page& page : pages) page.Emit(R"(42["start_down",)" + StartData(kPlain, RequestTransport::kWebSocket) + "]");
  }
};

// Pauses long enough that the three waiting requests hold every worker for 3.3 s.
class BusyRequestWorkersTest : public WaitingRequestsFixture {
 protected:
  // Eleven pauses of 300 ms make the 3.3 s, and the same count at 500 ms makes the 5.5 s of the
  // timing test.
  uint32_t PauseMs() const override { return 300; }
};

// While all three workers are held, the ping gets "3" and the JSONP connect its answer within 2 s,
// well before 3.3 s. Afterwards each waiting page still gets failed.
TEST_F(BusyRequestWorkersTest, PingsAndJsonpConnectAreAnsweredWhileEveryRequestWorkerWaits) {
  const Page pinger = OpenPage();
  const int jsonp = Client();
  const std::vector<Page> waiting = OpenWaitingPages();
  const auto start = Clock::now();
  EmitStartDown(waiting);
  ASSERT_TRUE(WaitFor([&] { return programs_.Looks(kDownloaderProgramName) >= 3; }));
  pinger.Emit("2");
  EXPECT_EQ(pinger.NextText(), "3");
  ASSERT_TRUE(SendAll(jsonp, GetRequest(port_, "/?callback=cb&method=connect")));
  EXPECT_EQ(ReadResponse(jsonp).body, R"(cb({"result":"connected"}))");
  // Answered by the connections themselves, not after a worker came free.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
  for (const Page& page : waiting) EXPECT_EQ(page.NextText(), ResultEvent("down_start_result", false));
}

// With the real pauses of 500 ms.
class PageRequestsTimingTest : public WaitingRequestsFixture {
 protected:
  uint32_t PauseMs() const override { return CRequestHandOff::kPauseMs; }
};

// All three requests fail together after about 5.5 s, not one after another, and 5400 to 8000 ms
// leaves room for scheduling.
TEST_F(PageRequestsTimingTest, ThreeRequestsAtOnceAllFailAfterFiveAndAHalfSeconds) {
  const std::vector<Page> pages = OpenWaitingPages();
  const auto start = Clock::now();
  EmitStartDown(pages);
  for (const Page& page : pages) EXPECT_EQ(page.NextText(), ResultEvent("down_start_result", false));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_GE(took.count(), 5400);
  EXPECT_LT(took.count(), 8000);
}

// Close must return within 1.5 s rather than after the 5.5 s wait. It returns 1 the first time and
// 0 when called again, and the page's connection is ended.
TEST_F(PageRequestsTimingTest, CloseDoesNotWaitForAClientThatIsWaitedFor) {
  const Page page = OpenPage();
  page.Emit(R"(42["start_down",)" + StartData(kPlain, RequestTransport::kWebSocket) + "]");
  ASSERT_TRUE(WaitFor([&] { return programs_.Looks(kDownloaderProgramName) >= 2; }));
  const auto start = Clock::now();
  EXPECT_EQ(hub_->Close(), 1);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(hub_->Close(), 0);
  EXPECT_TRUE(SeesEnd(page.fd));
}

// One launcher serves every user's browser: the kernel's word on who opened the
// connection decides whose client, file and sessions a request reaches.
TEST_F(PageRequestsTest, AsRootAnotherUsersPageNeverReachesThisUsersClient) {
  // The client runs as kNobody and the page connects as kOtherUser. The page is told failed, the
  // client's file is never written, and no Updater log appears.
  if (geteuid() != 0) GTEST_SKIP() << "a page of another user needs root to make";
  programs_.Run(kDownloaderProgramName, kNobody);
  const int stranger = Client(kOtherUser);
  SendAll(stranger, GetRequest(port_, "/?callback=cb&method=start_down&data=" + StartData(kPlain, RequestTransport::kJsonp),
                               kPageReferer));
  EXPECT_EQ(ReadResponse(stranger).body, R"(cb({"result":"failed"}))");
  EXPECT_FALSE(std::filesystem::exists(tree_.RequestFile(kDownloadFileForClient))) << "nobody's client got it";
  // info starts zeroed, and st_uid must name the requesting user as the owner of the Updater's
  // file.
  struct stat info {};
  ASSERT_EQ(stat(tree_.RequestFile(kDownloadFileForUpdater).c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kOtherUser);
  EXPECT_TRUE(NeverAppears(tree_.UpdaterLog(), 100)) << "the Updater started in nobody's session";
}

}  // namespace
}  // namespace launchertest
