/*
 * Tests the blocking HTTP GET helpers against small loopback servers: reply parsing, the exact
 * request bytes, the time-outs and the stop object. OneReplyServer accepts one connection on its
 * own thread, collects the request up to its blank line, sends a fixed reply and closes, so the
 * end of the connection ends the body. Request() joins that thread before reading, which orders
 * the read after the thread's writes.
 */
#include "launcher/stream/BlockingHttpGet.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/PollableStop.h"
#include "tests/fixtures/LoopbackPorts.h"

namespace {

using Clock = std::chrono::steady_clock;

// One connection on a loopback port: reads the request up to its blank line, then
// sends `reply` and closes.
class OneReplyServer {
 public:
  explicit OneReplyServer(std::string reply) : reply_(std::move(reply)) {
    thread_ = std::thread([this] {
      // The accept waits at most 5000 ms; if no client comes, the thread ends without replying.
      const int fd = listener_.Accept(5000);
      if (fd < 0) return;
      timeval limit{5, 0};
      // A 5 s receive time-out bounds each read, so a client that never finishes its head cannot
      // hold the thread forever.
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      char buffer[4096];
      // Reading stops at the first blank line, or when a read fails or the peer closes (n <= 0);
      // the reply is sent either way.
      while (request_.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        request_.append(buffer, static_cast<size_t>(n));
      }
      SendAll(fd, reply_.data(), reply_.size());
      close(fd);
    });
  }
  ~OneReplyServer() {
    // Joining here keeps the thread from outliving the listener and strings it uses.
    if (thread_.joinable()) thread_.join();
  }
  uint16_t Port() const { return listener_.Port(); }
  // The request as received (after the call returned).
  const std::string& Request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  LoopbackListener listener_;
  std::string reply_;
  std::string request_;
  std::thread thread_;
};

// Short time-outs keep the failing cases quick; the 500 ms exchange limit is the lower bound
// EveryWaitIsBounded checks.
HttpGetLimits Quick() {
  HttpGetLimits limits;
  limits.connectTimeoutMs = 300;
  limits.exchangeTimeoutMs = 500;
  return limits;
}

TEST(HttpGetTest, ReturnsTheBodyOfA200ReplyUpToTheEndOfTheConnection) {
  const struct {
    const char* what;
    std::string reply;
    int64_t result;
    std::string body;
  } cases[] = {
      {"the body ends with the connection, not its Content-Length",
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", 6, "abcdef"},
      {"a body holding a blank line", "HTTP/1.0 200 OK\r\n\r\nab\r\n\r\ncd", 8, "ab\r\n\r\ncd"},
      {"no body", "HTTP/1.0 200 OK\r\n\r\n", 0, ""},
      {"not found", "HTTP/1.0 404 Not Found\r\n\r\nabc", -1, ""},
      {"a range reply is no whole body", "HTTP/1.1 206 Partial Content\r\n\r\nabc", -1, ""},
      {"another protocol", "ICY 200 OK\r\n\r\nabc", -1, ""},
      {"a head cut off", "HTTP/1.0 200 OK\r\nServer: x", -1, ""},
      {"the body limit exactly", "HTTP/1.0 200 OK\r\n\r\n0123456789", 10, "0123456789"},
      {"past the body limit", "HTTP/1.0 200 OK\r\n\r\n0123456789a", -1, ""},
  };
  // The result is the body length on success and -1 otherwise; maxBody = 10 makes the ten-byte
  // body pass and the eleven-byte one fail.
  for (const auto& c : cases) {
    OneReplyServer server(c.reply);
    HttpGetLimits limits = Quick();
    limits.maxBody = 10;
    // The sentinel shows the body is written only on success: a failed call must leave
    // "untouched".
    std::string body = "untouched";
    EXPECT_EQ(HttpGet("127.0.0.1", server.Port(), "/x", body, limits), c.result) << c.what;
    EXPECT_EQ(body, c.result >= 0 ? c.body : "untouched") << c.what;
  }
}

TEST(HttpGetTest, SendsOneHttp10GetWithTheAuthorizationOnlyWhenGiven) {
  OneReplyServer plain("HTTP/1.0 200 OK\r\n\r\nx");
  std::string body;
  ASSERT_EQ(HttpGet("http://127.0.0.1", plain.Port(), "/tracker/stream_info.php?info_hash=00ff", body, Quick()), 1);
  EXPECT_EQ(plain.Request(), "GET /tracker/stream_info.php?info_hash=00ff HTTP/1.0\r\nHost: 127.0.0.1:" +
                                 std::to_string(plain.Port()) + "\r\nAccept: */*\r\nConnection: close\r\n\r\n");

  OneReplyServer seed("HTTP/1.0 200 OK\r\n\r\nx");
  // The credential is sent as given after "Basic"; with an empty credential no Authorization
  // header is sent at all.
  ASSERT_EQ(HttpGetWithBasicAuth("127.0.0.1", seed.Port(), "/s", "dTpw", body, Quick()), 1);
  EXPECT_NE(seed.Request().find("\r\nAuthorization: Basic dTpw\r\n"), std::string::npos);

  OneReplyServer none("HTTP/1.0 200 OK\r\n\r\nx");
  ASSERT_EQ(HttpGetWithBasicAuth("127.0.0.1", none.Port(), "/s", "", body, Quick()), 1);
  EXPECT_EQ(none.Request().find("Authorization"), std::string::npos);
}

TEST(HttpGetTest, EveryWaitIsBounded) {
  std::string body;
  const UnansweredPort unanswered;
  auto start = Clock::now();
  EXPECT_EQ(HttpGet("127.0.0.1", unanswered.Port(), "/", body, Quick()), -1);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));

  // Accepted by the kernel, never answered.
  const LoopbackListener silent;
  start = Clock::now();
  EXPECT_EQ(HttpGet("127.0.0.1", silent.Port(), "/", body, Quick()), -1);
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(500));
  EXPECT_LT(waited, std::chrono::seconds(3));

  const RefusedPort refused;
  EXPECT_EQ(HttpGet("127.0.0.1", refused.Port(), "/", body, Quick()), -1);
}

TEST(HttpGetTest, TheLaunchersStopEndsACallInProgress) {
  LoopbackListener silent;
  platform::PollableStop stop;
  HttpGetLimits limits;  // the real time-outs: only the stop can end the call early
  limits.stop = &stop;
  // Stops once the call is connected and waiting for its reply; the connection
  // stays open until the call has returned.
  int accepted = -1;
  // The stopper accepts the call's connection and only then sets the stop, so the call is ended
  // while waiting for its reply, not while connecting.
  std::thread stopper([&stop, &silent, &accepted] {
    accepted = silent.Accept(5000);
    stop.Set();
  });
  const auto start = Clock::now();
  std::string body;
  EXPECT_EQ(HttpGet("127.0.0.1", silent.Port(), "/", body, limits), -1);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  // Joining first makes the stopper's write to accepted visible before it is read.
  stopper.join();
  EXPECT_GE(accepted, 0);
  if (accepted >= 0) close(accepted);
  // Once stopped, no call starts.
  EXPECT_EQ(HttpGet("127.0.0.1", silent.Port(), "/", body, limits), -1);
}

}  // namespace
