// The local web server end to end over loopback: routing, the plain answers, the
// local checks, JSONP connect, the result hand-in and the polling handshake.
#include <gtest/gtest.h>

#include <regex>

#include "tests/launcher/LauncherTestSupport.h"
#include "launcher/web/WebJob.h"

namespace launchertest {
namespace {

using LocalWebServerTest = HubFixture;

// The body cb({"result":"connected"}) is 26 bytes, matching Content-Length. The second round on
// the same socket parses only if the first answer sent nothing past its body.
TEST_F(LocalWebServerTest, JsonpConnectIsAScriptAnswerThatKeepsTheConnectionInStep) {
  const int fd = Client();
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(SendAll(fd, GetRequest(port_, "/?callback=cb&method=connect")));
    const HttpResponse response = ReadResponse(fd);
    ASSERT_TRUE(response.complete) << round;
    EXPECT_EQ(response.StatusLine(), "HTTP/1.1 200 OK");
    EXPECT_EQ(response.body, R"(cb({"result":"connected"}))");
    EXPECT_TRUE(response.HasHeader("Content-Length: 26"));
    EXPECT_TRUE(response.HasHeader("Connection: Keep-Alive"));
    EXPECT_TRUE(response.HasHeader("Content-Type: application/javascript"));
    EXPECT_TRUE(response.HasHeader("X-Content-Type-Options: nosniff"));
  }
  // Nothing was sent beyond the bodies the lengths announced.
  EXPECT_TRUE(StaysQuiet(fd, 100));
}

// A malformed request line gets a short text body naming the parse step that failed, then
// Connection: close. A target without "?" gives Parse3; a bad protocol or word order gives Parse1.
TEST_F(LocalWebServerTest, RequestLinesThatCannotBeReadGetAShortTextAnswer) {
  const struct {
    std::string requestLine;
    std::string body;
  } cases[] = {
      {"GET /no-question-mark HTTP/1.1", "Parse3 Error"},
      {"GET /?a=1 HTTX/1.1", "Parse1 Error"},
      {"GET HTTP/1.1 /?a=1", "Parse1 Error"},
  };
  // Each case needs a fresh connection because its answer closes the connection.
  for (const auto& c : cases) {
    const int fd = Client();
    SendAll(fd, c.requestLine + "\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n");
    const HttpResponse response = ReadResponse(fd);
    EXPECT_EQ(response.body, c.body) << c.requestLine;
    EXPECT_TRUE(response.HasHeader("Content-Length: " + std::to_string(c.body.size()))) << c.requestLine;
    EXPECT_TRUE(response.HasHeader("Connection: close")) << c.requestLine;
  }
}

// None of these requests may get a single byte back before the connection ends, so a handler that
// started answering any of them would fail here.
TEST_F(LocalWebServerTest, RequestsNoHandlerAnswersEndTheirConnectionWithoutAnAnswer) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  // The cases cover five parameters, a missing or invalid callback, an unknown method, start_down
  // without data and a parameter without "=". They also cover unknown paths, GETS, HEAD and
  // OPTIONS, and a response sent as if it were a request.
  const std::string cases[] = {
      GetRequest(port_, "/?a=1&b=2&c=3&d=4&e=5", kPageReferer),                 // five parameters
      GetRequest(port_, "/?method=connect&x=1", kPageReferer),                  // no callback
      GetRequest(port_, "/?callback=alert(1)//&method=connect", kPageReferer),  // not a name
      GetRequest(port_, "/?callback=cb&method=dance", kPageReferer),            // an unknown method
      GetRequest(port_, "/?callback=cb&method=start_down", kPageReferer),       // no data
      GetRequest(port_, "/?callback&method=connect", kPageReferer),             // a parameter without "="
      GetRequest(port_, "/elsewhere?x=1", kPageReferer),
      GetRequest(port_, "/socket.io/1/xhr-polling/abc?t=1"),
      "GETS /?callback=cb&method=connect HTTP/1.1\r\n" + host + "\r\n",
      "HEAD /?callback=cb&method=connect HTTP/1.1\r\n" + host + "\r\n",
      "OPTIONS / HTTP/1.1\r\n" + host + "\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
  };
  for (const auto& request : cases) {
    const int fd = Client();
    ASSERT_TRUE(SendAll(fd, request));
    EXPECT_TRUE(EndsUnanswered(fd)) << request;
  }
}

// Unlike the unanswered cases, these get a status line with Connection: close. EndsUnanswered
// after ReadResponse then checks that nothing follows the one reply before the connection ends.
TEST_F(LocalWebServerTest, RepliesThatSayConnectionCloseEndTheConnection) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  // Each bad upgrade case lacks exactly one of these: the key, the Upgrade field, or the websocket
  // value in Upgrade.
  const std::string upgrade = "/socket.io/?EIO=3&transport=websocket";
  const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  const struct {
    std::string request;
    std::string status;
  } cases[] = {
      {"GET /no-question-mark HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK"},
      {"GET /?callback=cb&method=connect HTTP/1.1\r\nHost: evil.test\r\n\r\n", "HTTP/1.1 403 Forbidden"},
      // Upgrades without a key, or that do not ask for a WebSocket.
      {GetRequest(port_, upgrade, "Upgrade: websocket\r\nConnection: Upgrade\r\n"), "HTTP/1.1 400 Bad Request"},
      {GetRequest(port_, upgrade, "Connection: Upgrade\r\n" + key), "HTTP/1.1 400 Bad Request"},
      {GetRequest(port_, upgrade, "Upgrade: h2c\r\nConnection: Upgrade\r\n" + key), "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& c : cases) {
    const int fd = Client();
    ASSERT_TRUE(SendAll(fd, c.request));
    const HttpResponse response = ReadResponse(fd);
    EXPECT_EQ(response.StatusLine(), c.status) << c.request;
    EXPECT_TRUE(response.HasHeader("Connection: close")) << c.request;
    EXPECT_TRUE(EndsUnanswered(fd)) << c.request;
  }
}

// A missing Host, a foreign name, and the right address with port 1 all get 403. Localhost with
// the server's own port passes.
TEST_F(LocalWebServerTest, RequestsThatDoNotNameTheLauncherAsHostAreForbidden) {
  const std::string port = std::to_string(port_);
  const struct {
    std::string hostLines;
    std::string status;
  } cases[] = {
      {"", "HTTP/1.1 403 Forbidden"},
      {"Host: evil.test:" + port + "\r\n", "HTTP/1.1 403 Forbidden"},
      {"Host: 127.0.0.1:1\r\n", "HTTP/1.1 403 Forbidden"},
      {"Host: localhost:" + port + "\r\n", "HTTP/1.1 200 OK"},
  };
  for (const auto& c : cases) {
    const int fd = Client();
    // The request is written by hand instead of with GetRequest, so the Host line can be left out
    // or replaced.
    SendAll(fd, "GET /?callback=cb&method=connect HTTP/1.1\r\n" + c.hostLines + "\r\n");
    EXPECT_EQ(ReadResponse(fd).StatusLine(), c.status) << c.hostLines;
  }
}

// Only the Origin or Referer varies. pages.test passes in either field, while evil.test is refused
// in either.
TEST_F(LocalWebServerTest, JsonpFromAnotherSiteIsForbidden) {
  const struct {
    std::string headers;
    std::string status;
  } cases[] = {
      {"Origin: http://evil.test\r\n", "HTTP/1.1 403 Forbidden"},
      {"Referer: http://evil.test/page\r\n", "HTTP/1.1 403 Forbidden"},
      {"Referer: http://pages.test/board?id=1\r\n", "HTTP/1.1 200 OK"},
      {"Origin: http://pages.test\r\n", "HTTP/1.1 200 OK"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Get("/?callback=cb&method=connect", c.headers).StatusLine(), c.status) << c.headers;
  }
}

// Data that is not JSON is answered with nothing: the test only waits for the connection to end.
TEST_F(LocalWebServerTest, JsonpDataThatIsNotJsonEndsTheConnection) {
  const int fd = Client();
  SendAll(fd, GetRequest(port_, "/?callback=cb&method=start_down&data={not json", kPageReferer));
  EXPECT_TRUE(SeesEnd(fd));
}

// The stream route is matched without regard to case, and its 400 answer keeps the connection
// alive. The JSONP connect that follows on the same socket must still get its answer.
TEST_F(LocalWebServerTest, RefusedStreamRequestsAreAnsweredAndTheConnectionServesOn) {
  const int fd = Client();
  for (const std::string route : {"/_http_stream", "/_HTTP_STREAM"}) {
    SendAll(fd, GetRequest(port_, route + "?file=1_100&ip=0.0.0.0&port=80", "Range: bytes=0-\r\n"));
    const HttpResponse response = ReadResponse(fd);
    EXPECT_EQ(response.StatusLine(), "HTTP/1.1 400 Bad Request") << route;
    EXPECT_TRUE(response.HasHeader("Connection: Keep-Alive"));
    EXPECT_TRUE(response.complete);
  }
  SendAll(fd, GetRequest(port_, "/?callback=cb&method=connect"));
  EXPECT_EQ(ReadResponse(fd).body, R"(cb({"result":"connected"}))");
}

// Each oversized or malformed request must end its own connection. The final connect shows the
// listener still serves new ones.
TEST_F(LocalWebServerTest, RequestsThatCannotFitAJobEndTheConnection) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const struct {
    const char* what;
    // In the GET case, the X-Fill field alone is kMaxDataLength bytes. In the first POST case,
    // Content-Length announces kDataSize bytes that are never sent. The other two POST cases have
    // an overlong target and a request line with no protocol word.
    std::string bytes;
  } cases[] = {
      {"a GET header over the job size",
       "GET /?a=1 HTTP/1.1\r\n" + host + "X-Fill: " + std::string(_WEB_JOB::kMaxDataLength, 'x') + "\r\n\r\n"},
      {"a POST body over the job size",
       "POST /_filelist HTTP/1.1\r\n" + host + "Content-Length: " + std::to_string(_WEB_JOB::kDataSize) + "\r\n\r\n"},
      {"a POST target over 259 characters",
       "POST /" + std::string(259, 'p') + " HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\nab"},
      {"a POST request line of two words", "POST /_filelist\r\n" + host + "Content-Length: 2\r\n\r\nab"},
  };
  for (const auto& c : cases) {
    const int fd = Client();
    SendAll(fd, c.bytes);
    EXPECT_TRUE(SeesEnd(fd)) << c.what;
  }
  // The server is unharmed.
  EXPECT_EQ(Get("/?callback=cb&method=connect").body, R"(cb({"result":"connected"}))");
}

// Two pages are open and only the one that asked may get the result. The POST arrives in three
// writes 50 ms apart, cut at byte 20 of the header and four bytes into the body, so the server
// must gather header and body across reads.
TEST_F(LocalWebServerTest, FileListResultArrivingInPiecesReachesThePageThatAsked) {
  Page asking = OpenPage();
  Page newest = OpenPage();
  ASSERT_EQ(asking.opening.size(), 3u);
  ASSERT_EQ(newest.opening.size(), 3u);
  asking.Emit(R"(42["upload_list"])");
  // The Updater is started with the asking page's serial.
  std::string serial;
  // Polls the Updater log for the "_ upload_list " marker, 14 characters long. The rest of that
  // line is taken as the asking page's serial.
  ASSERT_TRUE(WaitFor([&] {
    const std::string log = ReadFile(tree_.UpdaterLog());
    const size_t at = log.find("_ upload_list ");
    if (at == std::string::npos) return false;
    serial = log.substr(at + 14, log.find('\n', at) - at - 14);
    return true;
  }));

  const int poster = Client();
  // The double quote in the result shows the double escaping: the result is put in a JSON object,
  // which is escaped again as a string inside the event array.
  const std::string body = "id=" + serial + "&result=a\"b";
  const std::string head = "POST /_filelist HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  SendAll(poster, head.substr(0, 20));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  SendAll(poster, head.substr(20) + body.substr(0, 4));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  SendAll(poster, body.substr(4));
  const HttpResponse answer = ReadResponse(poster);
  EXPECT_EQ(answer.body, "OK");
  EXPECT_TRUE(answer.HasHeader("Connection: Keep-Alive"));
  EXPECT_EQ(asking.NextText(), R"(42["upload_list_result",["{\"result\":\"a\\\"b\"}"]])");
  EXPECT_TRUE(StaysQuiet(newest.fd, 150));
}

// Serial 999999 matches no open connection, so the result goes only to the page opened last. The
// older page and the poster itself stay quiet.
TEST_F(LocalWebServerTest, FileListResultForAGoneConnectionGoesToTheNewestPageOnly) {
  Page older = OpenPage();
  Page newest = OpenPage();
  const int poster = Client();
  const std::string body = "id=999999&result=done";
  SendAll(poster, "POST /_filelist HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                      "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(ReadResponse(poster).body, "OK");
  EXPECT_EQ(newest.NextText(), R"(42["upload_list_result",["{\"result\":\"done\"}"]])");
  EXPECT_TRUE(StaysQuiet(older.fd, 100));
  // The poster, newer than both pages, is an HTTP connection: no frame for it.
  EXPECT_TRUE(StaysQuiet(poster, 100));
}

// This case needs root, because Client(kOtherUser) opens the connection as another user. That
// poster still gets "OK", but its result must not reach this user's page.
TEST_F(LocalWebServerTest, AFileListResultFromAnotherLocalUserDoesNotReachThePage) {
  if (geteuid() != 0) GTEST_SKIP() << "a poster of another user needs root to make";
  Page page = OpenPage();
  const int stranger = Client(kOtherUser);
  const std::string body = "id=999999&result=forged";
  SendAll(stranger, "POST /_filelist HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(ReadResponse(stranger).body, "OK");
  EXPECT_TRUE(StaysQuiet(page.fd, 150));
}

// A POST with a foreign Origin gets 403, and one to another path ends unanswered. Neither sends
// anything to the open page.
TEST_F(LocalWebServerTest, PostsFromAnotherSiteOrToOtherPathsAreNotTaken) {
  Page page = OpenPage();
  const std::string body = "id=1&result=x";
  const std::string tail = "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_);
  const int foreign = Client();
  SendAll(foreign, "POST /_filelist HTTP/1.1\r\n" + host + "\r\nOrigin: http://evil.test" + tail);
  EXPECT_EQ(ReadResponse(foreign).StatusLine(), "HTTP/1.1 403 Forbidden");
  const int elsewhere = Client();
  SendAll(elsewhere, "POST /_upload HTTP/1.1\r\n" + host + tail);
  EXPECT_TRUE(EndsUnanswered(elsewhere));
  EXPECT_TRUE(StaysQuiet(page.fd, 100));
}

// An allowed Origin is echoed in Access-Control-Allow-Origin. No Origin is accepted without that
// field, and a foreign Origin gets 403. The body is one chunk of 0x59 = 89 bytes: a braced
// 38-character version-4 UUID, then 7 for ":60:60:", then 44 for the transport list, then the zero
// chunk.
TEST_F(LocalWebServerTest, PollingHandshakeAnswersASessionInOneChunk) {
  const struct {
    std::string origin;
    std::string status;
    bool allowOrigin;
  } cases[] = {
      {kAllowedOrigin, "HTTP/1.1 200 OK", true},
      {"", "HTTP/1.1 200 OK", false},
      {"http://evil.test", "HTTP/1.1 403 Forbidden", false},
  };
  for (const auto& c : cases) {
    const HttpResponse response =
        Get("/socket.io/1/?t=123", c.origin.empty() ? std::string() : "Origin: " + c.origin + "\r\n");
    EXPECT_EQ(response.StatusLine(), c.status) << c.origin;
    EXPECT_EQ(response.HasHeader("Access-Control-Allow-Origin: " + c.origin), c.allowOrigin) << c.origin;
    // A refused handshake has no chunked body to check.
    if (c.status != "HTTP/1.1 200 OK") continue;
    EXPECT_TRUE(response.HasHeader("Transfer-Encoding: chunked"));
    EXPECT_TRUE(std::regex_match(response.body,
                                 std::regex("59\r\n\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}"
                                            ":60:60:websocket,htmlfile,xhr-polling,jsonp-polling\r\n0\r\n\r\n")))
        << response.body;
  }
}

}  // namespace
}  // namespace launchertest
