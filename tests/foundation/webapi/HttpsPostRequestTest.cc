#include "foundation/webapi/HttpsPostRequest.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "tests/fixtures/WebApiStandIn.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing::HasSubstr;
using testing::StartsWith;

WebApiSettings SettingsFor(const WebApiStandIn& server) {
  WebApiSettings settings;
  settings.host = server.Host();
  settings.caFile = WebApiStandIn::CaFile();
  return settings;
}

// A loopback port that listens but never accepts: the TCP handshake completes in the
// kernel, the TLS one never does.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the kernel pick a free port, which getsockname then reads back; if
    // any step fails, port_ stays 0. With a backlog of 4 the kernel completes TCP handshakes into
    // the queue though accept is never called, so a client connects but never gets a TLS answer.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 4) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~SilentListener() { close(fd_); }
  uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A port nothing listens on.
uint16_t ClosedPort() {
  // The listener closes its socket when it goes out of scope on return, so the port it held is no
  // longer listened on by this process.
  SilentListener listener;
  return listener.Port();
}

class HttpsPostRequestTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Running()) << server_.Error();
    // The cookie store outlives single calls, so each test clears it to start without a session
    // left by an earlier test.
    ClearHttpsCookies();
  }

  // Runs the request and hands back what it printed.
  bool Request(const WebApiSettings& settings, std::string_view path, std::string_view body, std::string& reply,
               std::string& printed, const HttpsCancel* cancel = nullptr) {
    // Stdout is captured around the call because failure lines are printed there; an empty capture
    // means the call printed nothing.
    testing::internal::CaptureStdout();
    const bool ok = HttpsPostRequest(settings, path, body, reply, cancel);
    printed = testing::internal::GetCapturedStdout();
    return ok;
  }

  WebApiStandIn server_;
};

TEST_F(HttpsPostRequestTest, SendsAGetOrAPostWithOneSetOfValidHeadersAndExactlyTheFormBytes) {
  ASSERT_TRUE(server_.SetRoutes(R"({"/api/client/auth_login.php": {"json": {"result": "true"}},
                                    "/api/client/upload_list.php": {"json": {"result": "true"}}})"));
  const struct {
    const char* path;
    std::string body;
    const char* method;
  } cases[] = {
      {"/api/client/upload_list.php?board_no=12&time=77", "", "GET"},
      {"/api/client/auth_login.php", "id=a%2Bb&key=k1&mode=up&pwd=p+w%26x", "POST"},
      // Longer than curl's threshold for "Expect: 100-continue", which the server never answers.
      {"/api/client/auth_login.php", "id=" + std::string(5000, 'x'), "POST"},
  };
  for (const auto& c : cases) {
    // The count before the call lets the checks below find exactly one new request, though the
    // loop reuses the same server.
    const size_t before = server_.RequestCount();
    std::string reply, printed;
    ASSERT_TRUE(Request(SettingsFor(server_), c.path, c.body, reply, printed)) << printed;
    EXPECT_EQ(reply, R"({"result": "true"})");
    EXPECT_EQ(printed, "");

    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), before + 1);
    const RecordedRequest& request = requests.back();
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.target, c.path);
    EXPECT_EQ(request.body, c.body);  // no trailing zero byte, nothing added
    if (!c.body.empty()) {
      EXPECT_EQ(request.HeaderValues("Content-Length"), std::vector<std::string>{std::to_string(c.body.size())});
    }
    // Each header is compared as a one-element vector, so a header sent twice fails as surely as a
    // wrong value.
    EXPECT_EQ(request.HeaderValues("Content-Type"),
              std::vector<std::string>{"application/x-www-form-urlencoded"});
    EXPECT_EQ(request.HeaderValues("Accept"), std::vector<std::string>{"*/*"});
    EXPECT_EQ(request.HeaderValues("User-Agent"), std::vector<std::string>{kDefaultWebApiUserAgent});
    EXPECT_TRUE(request.HeaderValues("Expect").empty());
    EXPECT_EQ(request.Header("Host"), server_.Host());
    // Every recorded header line must carry a value; none may be sent empty.
    for (const auto& [name, value] : request.headers) {
      EXPECT_NE(value, "") << "a header line without a value: " << name;
    }
  }
}

TEST_F(HttpsPostRequestTest, HandsBackTheWholeReplyWhateverItsSizeOrStatus) {
  std::string large(200 * 1024, '\0');
  std::mt19937 random(7);
  // A fixed seed of 7 makes the 200 KiB of random bytes the same in every run.
  for (char& c : large) c = static_cast<char>(random());
  large[1000] = '\0';  // a zero byte inside must not cut the reply short
  std::string hex;
  for (unsigned char c : large) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  Json::Value routes;
  routes["/large"]["body_hex"] = hex;
  routes["/empty"]["body"] = "";
  routes["/error"]["status"] = 500;
  routes["/error"]["body"] = "server trouble";
  ASSERT_TRUE(server_.SetRoutes(routes));

  const struct {
    const char* path;
    std::string expected;
  } cases[] = {
      {"/large", large},
      {"/empty", ""},
      {"/error", "server trouble"},  // answered: what the status means is the caller's business
  };
  for (const auto& c : cases) {
    // The reply starts as "stale" to show it is replaced, not appended to, even by the empty body.
    std::string reply = "stale", printed;
    ASSERT_TRUE(Request(SettingsFor(server_), c.path, "", reply, printed)) << c.path << printed;
    EXPECT_EQ(reply.size(), c.expected.size()) << c.path;
    // Compared with == inside EXPECT_TRUE, so a mismatch does not print 200 KiB of bytes.
    EXPECT_TRUE(reply == c.expected) << c.path;
    EXPECT_EQ(reply.c_str()[reply.size()], '\0');  // callers may read it as a zero-terminated text
  }
}

TEST_F(HttpsPostRequestTest, ReachesTheServerByNameOrAddressWithTheCertificateChecked) {
  ASSERT_TRUE(server_.SetRoutes(R"({"/ok": {"body": "fine"}})"));
  for (const std::string& host : {server_.Host(), "localhost:" + std::to_string(server_.Port())}) {
    WebApiSettings settings = SettingsFor(server_);
    settings.host = host;
    std::string reply, printed;
    EXPECT_TRUE(Request(settings, "/ok", "", reply, printed)) << host << printed;
    EXPECT_EQ(reply, "fine");
  }
}

TEST(HttpsPostRequestCertificates, AServerThatCannotBeTrustedGetsNoRequestAndAFailureLine) {
  const struct {
    WebApiStandIn::Certificate certificate;
    bool withTestCa;
    const char* what;
  } cases[] = {
      {WebApiStandIn::Certificate::kUntrusted, true, "certificate of an unknown CA"},
      {WebApiStandIn::Certificate::kWrongName, true, "certificate for another host name"},
      {WebApiStandIn::Certificate::kTrusted, false, "test CA not among the trusted ones"},
  };
  for (const auto& c : cases) {
    WebApiStandIn server(c.certificate);
    ASSERT_TRUE(server.Running()) << server.Error();
    ASSERT_TRUE(server.SetRoutes(R"({"/api/client/auth_login.php": {"body": "secret"}})"));
    WebApiSettings settings;
    settings.host = server.Host();
    // Without caFile the test CA is not trusted, so even the otherwise valid certificate is
    // refused.
    if (c.withTestCa) settings.caFile = WebApiStandIn::CaFile();

    std::string reply = "untouched";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(HttpsPostRequest(settings, "/api/client/auth_login.php", "id=a&pwd=b", reply)) << c.what;
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(reply, "untouched") << c.what;
    // CURLE 60 is libcurl's code for a peer certificate that cannot be verified, and all three
    // cases end with it.
    EXPECT_THAT(printed, StartsWith("Failed call to curl_easy_perform : CURLE(60) ")) << c.what;
    EXPECT_EQ(printed.back(), '\n');
    // The first newline is the last character, so the failure is exactly one line.
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "one line";
    EXPECT_EQ(server.RequestCount(), 0u) << c.what;  // the form never left the client
  }
}

TEST(HttpsPostRequestCertificates, RevocationIsCheckedAgainstTheCrlFileAndTheStapleWhenTheSettingsAskForIt) {
  const struct {
    WebApiStandIn::Certificate certificate;
    bool withCrl;
    bool requireStaple;
    int refusedWith;  // the CURLE code, 0 when the request goes through
    const char* what;
  } cases[] = {
      {WebApiStandIn::Certificate::kRevoked, true, false, 60, "revoked, and the CRL says so"},
      {WebApiStandIn::Certificate::kRevoked, false, false, 0, "revoked, but no CRL to tell"},
      {WebApiStandIn::Certificate::kTrusted, true, false, 0, "not in the CRL"},
      {WebApiStandIn::Certificate::kTrusted, false, true, 91, "a staple required, none sent"},
  };
  for (const auto& c : cases) {
    WebApiStandIn server(c.certificate);
    ASSERT_TRUE(server.Running()) << server.Error();
    ASSERT_TRUE(server.SetRoutes(R"({"/api/client/auth_login.php": {"body": "answered"}})"));
    WebApiSettings settings = SettingsFor(server);
    // The CRL is set only for the cases that name it; without one, the revoked certificate is
    // accepted.
    if (c.withCrl) settings.crlFile = WebApiStandIn::CrlFile();
    // With a staple required and none sent, the handshake fails with code 91 before the form goes
    // out.
    settings.requireOcspStaple = c.requireStaple;

    std::string reply = "untouched";
    testing::internal::CaptureStdout();
    const bool sent = HttpsPostRequest(settings, "/api/client/auth_login.php", "id=a&pwd=b", reply);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (c.refusedWith == 0) {
      EXPECT_TRUE(sent) << c.what << ": " << printed;
      EXPECT_EQ(reply, "answered") << c.what;
      EXPECT_EQ(server.RequestCount(), 1u) << c.what;
    } else {
      EXPECT_FALSE(sent) << c.what;
      EXPECT_EQ(reply, "untouched") << c.what;
      const std::string failure = "Failed call to curl_easy_perform : CURLE(" + std::to_string(c.refusedWith) + ") ";
      EXPECT_THAT(printed, StartsWith(failure)) << c.what;
      EXPECT_EQ(server.RequestCount(), 0u) << c.what;  // the form never left the client
    }
  }
}

TEST_F(HttpsPostRequestTest, TheLoginCookieGoesWithEveryLaterCallOnAnyThread) {
  // A random session value, so a cookie left by another run cannot match by chance.
  const std::string session = "s" + std::to_string(std::random_device()());
  Json::Value routes;
  Json::Value cookie(Json::arrayValue);
  cookie.append("Set-Cookie");
  cookie.append("PHPSESSID=" + session + "; path=/; Secure; HttpOnly");
  routes["/api/client/auth_login.php"]["headers"].append(cookie);
  routes["/api/client/auth_login.php"]["json"]["result"] = "true";
  routes["/api/client/upload_list.php"]["json"]["result"] = "true";
  ASSERT_TRUE(server_.SetRoutes(routes));

  std::string reply, printed;
  ASSERT_TRUE(Request(SettingsFor(server_), "/api/client/auth_login.php", "id=a", reply, printed)) << printed;
  ASSERT_TRUE(Request(SettingsFor(server_), "/api/client/upload_list.php?board_no=1", "", reply, printed));
  bool otherThread = false;
  // A call from a new thread must carry the same cookie, so the store is shared between threads,
  // not kept per thread.
  std::thread([&] {
    std::string threadReply;
    otherThread = HttpsPostRequest(SettingsFor(server_), "/api/client/upload_list.php?board_no=2", "", threadReply);
  }).join();
  ASSERT_TRUE(otherThread);
  // After clearing, the fourth request must go out with no cookie.
  ClearHttpsCookies();
  ASSERT_TRUE(Request(SettingsFor(server_), "/api/client/upload_list.php?board_no=3", "", reply, printed));

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  // The login request itself is sent before any cookie has been set.
  EXPECT_EQ(requests[0].Header("Cookie"), "");
  EXPECT_EQ(requests[1].HeaderValues("Cookie"), std::vector<std::string>{"PHPSESSID=" + session});
  EXPECT_EQ(requests[2].HeaderValues("Cookie"), std::vector<std::string>{"PHPSESSID=" + session});
  EXPECT_EQ(requests[3].Header("Cookie"), "") << "a new session starts without the old cookie";
}

TEST_F(HttpsPostRequestTest, AServerThatNeverAnswersFailsAfterItsTimeOut) {
  ASSERT_TRUE(server_.SetRoutes(R"({"/hang": {"hang": true}})"));
  SilentListener silent;
  ASSERT_NE(silent.Port(), 0);

  WebApiSettings noReply = SettingsFor(server_);
  // With lowSpeedSeconds at 1, a request whose answer never comes ends after about a second, so at
  // least 900 ms.
  noReply.lowSpeedSeconds = 1;
  WebApiSettings noHandshake = SettingsFor(server_);
  noHandshake.host = "127.0.0.1:" + std::to_string(silent.Port());
  // Connect time-out of 300 ms. lowSpeedSeconds is raised to 60 so that only the connect limit can
  // end the stalled TLS handshake, after at least 250 ms.
  noHandshake.connectTimeoutMs = 300;
  noHandshake.lowSpeedSeconds = 60;
  const struct {
    const char* what;
    WebApiSettings settings;
    int atLeastMs;
  } cases[] = {
      {"request sent, no answer", noReply, 900},
      {"connection taken, no TLS handshake", noHandshake, 250},
  };
  for (const auto& c : cases) {
    std::string reply = "untouched", printed;
    const auto start = Clock::now();
    EXPECT_FALSE(Request(c.settings, "/hang", "", reply, printed)) << c.what;
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(tookMs, c.atLeastMs) << c.what;
    // The 10 s ceiling checks that the configured limit, and no longer wait, ended the call.
    EXPECT_LT(tookMs, 10000) << c.what;
    EXPECT_EQ(reply, "untouched");
    // CURLE 28 is libcurl's time-out code, expected in both cases.
    EXPECT_THAT(printed, StartsWith("Failed call to curl_easy_perform : CURLE(28) ")) << c.what;
  }
}

TEST_F(HttpsPostRequestTest, ACancelEndsARunningRequestOnceItsGraceHasPassed) {
  ASSERT_TRUE(server_.SetRoutes(R"({"/hang": {"hang": true}, "/slow": {"delay_ms": 300, "body": "done"}})"));
  WebApiSettings settings = SettingsFor(server_);
  // At 60 s no low-speed limit can end the hanging request before the cancel does.
  settings.lowSpeedSeconds = 60;

  {  // cancelled from another thread while it waits for the answer
    HttpsCancel cancel;
    std::thread canceller([&] {
      server_.WaitForRequests(1, 10000);
      cancel.CancelNow();
    });
    std::string reply = "untouched", printed;
    const auto start = Clock::now();
    EXPECT_FALSE(Request(settings, "/hang", "", reply, printed, &cancel));
    canceller.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(reply, "untouched");
    EXPECT_THAT(printed, HasSubstr("cancelled"));
  }
  {  // a request that ends within the grace is answered
    HttpsCancel cancel;
    // A grace of 5000 ms is longer than the 300 ms delay of /slow, so the answer arrives first and
    // the call succeeds.
    cancel.CancelAfter(5000);
    std::string reply, printed;
    EXPECT_TRUE(Request(settings, "/slow", "", reply, printed, &cancel)) << printed;
    EXPECT_EQ(reply, "done");
  }
  {  // and one already due does not start talking at all
    HttpsCancel cancel;
    // The cancel is already due when the call begins; the unchanged request count shows that
    // nothing reached the server.
    cancel.CancelNow();
    std::string reply, printed;
    const size_t before = server_.RequestCount();
    EXPECT_FALSE(Request(settings, "/slow", "", reply, printed, &cancel));
    EXPECT_EQ(server_.RequestCount(), before);
  }
}

TEST_F(HttpsPostRequestTest, AReplyCutShortIsAFailureNotAnAnswer) {
  // The route ends the reply short of its body; CURLE 18 is libcurl's code for a partial transfer.
  ASSERT_TRUE(server_.SetRoutes(R"({"/cut": {"truncate": true, "body": "{\"result\": \"true\"}"}})"));
  std::string reply = "untouched", printed;
  EXPECT_FALSE(Request(SettingsFor(server_), "/cut", "", reply, printed));
  EXPECT_EQ(reply, "untouched");
  EXPECT_THAT(printed, StartsWith("Failed call to curl_easy_perform : CURLE(18) "));
}

TEST_F(HttpsPostRequestTest, RedirectsAreFollowedToHttpsOnly) {
  // The scheme is left off the base so the same target can be written with https or http in front.
  const std::string base = "://" + server_.Host();
  Json::Value routes;
  auto redirect = [&](const char* from, const std::string& to) {
    Json::Value location(Json::arrayValue);
    location.append("Location");
    location.append(to);
    routes[from]["status"] = 302;
    routes[from]["headers"].append(location);
  };
  redirect("/moved", "https" + base + "/target");
  redirect("/downgrade", "http" + base + "/target");
  routes["/target"]["body"] = "arrived";
  ASSERT_TRUE(server_.SetRoutes(routes));

  std::string reply, printed;
  EXPECT_TRUE(Request(SettingsFor(server_), "/moved", "", reply, printed)) << printed;
  EXPECT_EQ(reply, "arrived");
  reply = "untouched";
  // The Location with http is not followed; the call fails and the reply keeps its old text.
  EXPECT_FALSE(Request(SettingsFor(server_), "/downgrade", "", reply, printed));
  EXPECT_EQ(reply, "untouched");

  const auto requests = server_.Requests();
  // Three recorded requests: /moved, /target reached through the https redirect, and /downgrade.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/moved");
  EXPECT_EQ(requests[1].path, "/target");
  EXPECT_EQ(requests[2].path, "/downgrade");
}

TEST_F(HttpsPostRequestTest, TheProxyComesFromTheEnvironment) {
  ASSERT_TRUE(server_.SetRoutes(R"({"/ok": {"body": "fine"}})"));
  std::string reply, printed;
  setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(ClosedPort())).c_str(), 1);
  EXPECT_FALSE(Request(SettingsFor(server_), "/ok", "", reply, printed));
  setenv("no_proxy", "127.0.0.1", 1);
  EXPECT_TRUE(Request(SettingsFor(server_), "/ok", "", reply, printed)) << printed;
  // Both variables are removed again, so later tests in the same process see no proxy.
  unsetenv("https_proxy");
  unsetenv("no_proxy");
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(HttpsPostRequestTest, SettingsOrPathsThatWouldReshapeTheRequestAreRefusedUnsent) {
  ASSERT_TRUE(server_.SetRoutes(R"({"/ok": {"body": "fine"}})"));
  const std::string port = std::to_string(server_.Port());
  const struct {
    std::string host;
    std::string path;
    std::string userAgent;
  } cases[] = {
      {"", "/ok", kDefaultWebApiUserAgent},
      {"127.0.0.1/evil?x=:" + port, "/ok", kDefaultWebApiUserAgent},
      {"user@127.0.0.1:" + port, "/ok", kDefaultWebApiUserAgent},
      {"127.0.0.1:" + port + "\r\nX-Injected: 1", "/ok", kDefaultWebApiUserAgent},
      {"127.0.0.1:0", "/ok", kDefaultWebApiUserAgent},
      {"127.0.0.1:65536", "/ok", kDefaultWebApiUserAgent},
      {"127.0.0.1:", "/ok", kDefaultWebApiUserAgent},
      {"[::1", "/ok", kDefaultWebApiUserAgent},
      {"127.0.0.1:" + port, "ok", kDefaultWebApiUserAgent},
      {"127.0.0.1:" + port, "/ok HTTP/1.1\r\nX-Injected: 1\r\n", kDefaultWebApiUserAgent},
      {"127.0.0.1:" + port, "/ok#fragment", kDefaultWebApiUserAgent},
      {"127.0.0.1:" + port, std::string("/ok\0x", 5), kDefaultWebApiUserAgent},
      {"127.0.0.1:" + port, "/ok", "agent\r\nX-Injected: 1"},
  };
  // Each case must be refused before sending: an empty host; a host with a path, query or user
  // part; a line break in host, path or user agent; port 0, 65536 or none after the colon; an
  // unclosed IPv6 bracket; a path without a leading '/'; a fragment; or an embedded NUL.
  for (const auto& c : cases) {
    WebApiSettings settings = SettingsFor(server_);
    settings.host = c.host;
    settings.userAgent = c.userAgent;
    std::string reply = "untouched", printed;
    EXPECT_FALSE(Request(settings, c.path, "", reply, printed)) << c.host << " " << c.path;
    EXPECT_EQ(reply, "untouched");
    EXPECT_THAT(printed, StartsWith("Failed call to HttpsPostRequest : "));
  }
  EXPECT_EQ(server_.RequestCount(), 0u);
}

}  // namespace
