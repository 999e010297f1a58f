/*
 * Tests of the completion-port server. The fixture runs an echo service on loopback and records
 * opens, closes, messages, logs and events. When the service is idle, five accepts are
 * outstanding. The tests cover the limit of one hundred pooled sessions, a clean close, stopping
 * while a callback runs, completions that name no live session, HTTP framing, refused messages,
 * outgoing connects, slow open preparation, and accepting again after descriptors run out.
 * CTCPSession::InUse and _OVERLAPPEDIO::InUse show what the pools still hold after each case.
 */
#include "launcher/net/IocpService.h"

#include <sys/resource.h>

#include <algorithm>
#include <future>

#include "tests/launcher/net/IocpTestSupport.h"
#include "launcher/net/OverlappedIo.h"

namespace iocptest {
namespace {

using IocpServiceTest = ServiceFixture;

TEST_F(IocpServiceTest, ServesAHundredSessionsAndTheHundredFirstOnlyOnceOneCloses) {
  std::vector<int> open;
  for (int i = 0; i < 100; ++i) {
    const int fd = Client();
    ASSERT_GE(fd, 0) << i;
    const std::string ping = "ping " + std::to_string(i);
    ASSERT_TRUE(SendAll(fd, ping));
    // The echo shows a session was given the connection, not only that the kernel accepted it.
    ASSERT_EQ(ReadExactly(fd, ping.size()), ping) << "session " << i << " not served";
    open.push_back(fd);
  }
  EXPECT_EQ(CTCPSession::InUse(), 100u);

  // The 101st connects (the kernel's backlog takes it) but no session serves it.
  const int late = Client();
  ASSERT_GE(late, 0);
  ASSERT_TRUE(SendAll(late, "late"));
  // 300 ms of silence shows that the 101st client's data sits unread while the pool is full.
  EXPECT_TRUE(StaysQuiet(late, 300));

  CloseClient(open.front());
  // Closing one client frees a session, which then serves the waiting connection and echoes the
  // data it sent earlier.
  EXPECT_EQ(ReadExactly(late, 4), "late");
  EXPECT_TRUE(WaitFor([&] { return recorder_.closed.load() == 1; }));
  // opened counts all 101 sessions, including the late one served after the close.
  EXPECT_EQ(recorder_.opened.load(), 101);
}

TEST_F(IocpServiceTest, AConnectionClosedWithoutDataDisconnectsCleanly) {
  const int fd = Client();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WaitFor([&] { return recorder_.opened.load() == 1; }));
  CloseClient(fd);
  ASSERT_TRUE(WaitFor([&] { return recorder_.closed.load() == 1; }));
  // The session went back to the pool; five accepts are outstanding again.
  EXPECT_TRUE(WaitFor([] { return CTCPSession::InUse() == 5; }));
  EXPECT_EQ(server_.SessionCount(), 5u);
  EXPECT_TRUE(recorder_.messages.empty());
  for (const auto& text : recorder_.logs) {
    EXPECT_EQ(text.find("bad"), std::string::npos) << text;
    EXPECT_EQ(text.find("Exception"), std::string::npos) << text;
  }
}

TEST_F(IocpServiceTest, StopWithABusyWorkerWaitsForItsCallbackAndThenFreesTheSessions) {
  std::atomic<bool> inside{false};
  recorder_.onReceive = [&](EchoSession& session, CIocpSock*, const std::string&) {
    inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Writing to the session after the sleep shows that Stop did not free it while the callback
    // ran.
    session.touched = 1;  // the session must still be ours
    recorder_.Note("callback done");
    return 1;
  };
  const int fd = Client();
  ASSERT_TRUE(SendAll(fd, "work"));
  ASSERT_TRUE(WaitFor([&] { return inside.load(); }));

  auto stopped = std::async(std::launch::async, [&] {
    server_.Stop();
    recorder_.Note("stop returned");
  });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);

  const auto events = recorder_.Events();
  // Gives the index of the first event starting with prefix, or -1, so the order checks can
  // compare positions.
  const auto at = [&](const std::string& prefix) {
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    }
    return -1;
  };
  ASSERT_GE(at("callback done"), 0);
  // Required order: the callback ends, then the close and the destroy happen, and Stop returns
  // only after the destroy.
  EXPECT_LT(at("callback done"), at("close"));
  EXPECT_LT(at("callback done"), at("destroyed"));
  EXPECT_LT(at("destroyed"), at("stop returned"));
  EXPECT_EQ(CTCPSession::InUse(), 0u);
  // After Stop no session and no overlapped record is left in use.
  EXPECT_EQ(_OVERLAPPEDIO::InUse(), 0u);
}

TEST_F(IocpServiceTest, StaleOrForeignCompletionsAreIgnored) {
  const int fd = Client();
  ASSERT_TRUE(SendAll(fd, "a"));
  ASSERT_EQ(ReadExactly(fd, 1), "a");
  EchoSession* session = recorder_.lastOpened.load();
  const uint32_t serial = recorder_.lastSerial.load();

  // A record that is no element of the pool, and a close request naming the
  // session's slot with another serial: neither may touch the session.
  platform::Overlapped foreign;
  ASSERT_TRUE(server_.Port().Post(reinterpret_cast<uintptr_t>(session), 1, &foreign));
  ASSERT_TRUE(server_.Port().Post(reinterpret_cast<uintptr_t>(session), serial + 1, nullptr));
  // The echo of b shows the session kept working after both posts were handled.
  ASSERT_TRUE(SendAll(fd, "b"));
  EXPECT_EQ(ReadExactly(fd, 1), "b");
  EXPECT_EQ(recorder_.closed.load(), 0);

  // A close request with the right serial does close the session, and the client sees the end of
  // the stream.
  ASSERT_TRUE(server_.PostCloseRequest(session));
  EXPECT_TRUE(SeesEnd(fd));
  EXPECT_TRUE(WaitFor([&] { return recorder_.closed.load() == 1; }));
}

TEST_F(IocpServiceTest, HttpRequestsAreFramedOverTheSocket) {
  recorder_.framing = FRAMING_HTTP_REQUEST;
  // Sessions made from now on frame HTTP; the five already posted were raw.
  server_.Stop();
  TestServer http;
  // Listen(0) lets the system choose the port, which ListenPort reads back; each step reports 1 on
  // success.
  ASSERT_EQ(http.Start("http", 1), 1);
  ASSERT_EQ(http.Listen(0), 1);
  ASSERT_EQ(http.StartAccepting(5), 1);
  recorder_.onReceive = [](EchoSession&, CIocpSock*, const std::string&) { return 1; };

  const int fd = Connect(http.ListenPort());
  ASSERT_GE(fd, 0);
  const std::string get1 = "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string get2 = "GET /b HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // Two requests in one send must still come out as two messages.
  ASSERT_TRUE(SendAll(fd, get1 + get2));
  ASSERT_TRUE(WaitFor([&] { return recorder_.Messages().size() == 2; }));

  const std::string header = "POST /_filelist HTTP/1.1\r\nContent-Length: 10\r\n\r\n";
  // The POST arrives in three sends 20 ms apart: part of the header, then the rest of it with half
  // the body, then the other half. Content-Length 10 joins the two body halves into one message.
  for (const std::string& piece : {header.substr(0, 20), header.substr(20) + "01234", std::string("56789")}) {
    ASSERT_TRUE(SendAll(fd, piece));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(WaitFor([&] { return recorder_.Messages().size() == 4; }));
  // The header and its body are recorded as separate messages.
  EXPECT_EQ(recorder_.Messages(), (std::vector<std::string>{get1, get2, header, "0123456789"}));
  close(fd);
  http.Stop();
}

TEST_F(IocpServiceTest, ARefusedMessageClosesTheConnection) {
  const struct {
    const char* name;
    int framing;
    std::string bytes;
    int answer;
  } cases[] = {
      {"unmasked WebSocket frame", FRAMING_WEBSOCKET, std::string("\x81\x03" "abc", 5), 1},
      {"callback refuses", FRAMING_RAW, "no", 0},
  };
  for (const auto& c : cases) {
    recorder_.framing = c.framing;
    // The WebSocket case answers 1, so its close comes from the framing refusing the frame; the
    // raw case is closed because the callback returns 0.
    recorder_.onReceive = [answer = c.answer](EchoSession&, CIocpSock*, const std::string&) { return answer; };
    const int closedBefore = recorder_.closed.load();
    const int openedBefore = recorder_.opened.load();
    const int fd = Client();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitFor([&] { return recorder_.opened.load() == openedBefore + 1; }));
    // The accept was posted before this case chose its framing.
    recorder_.lastOpened.load()->GetSock()->SetFramingKind(c.framing);
    ASSERT_TRUE(SendAll(fd, c.bytes));
    EXPECT_TRUE(SeesEnd(fd)) << c.name;
    EXPECT_TRUE(WaitFor([&] { return recorder_.closed.load() == closedBefore + 1; })) << c.name;
    CloseClient(fd);
  }
}

TEST_F(IocpServiceTest, AConnectSessionOpensOrFails) {
  // Connected to our own listener: the outgoing session echoes as well.
  CIocpSession* session = server_.CreateConnectSession();
  ASSERT_NE(session, nullptr);
  // ConnectSession returns 1 once the connect has been posted.
  ASSERT_EQ(server_.ConnectSession(session, platform::LoopbackAddress(port_), 3), 1);
  ASSERT_TRUE(WaitFor([&] { return recorder_.opened.load() == 2; }));  // both ends

  // Where nobody listens: OnConnect(0) and the session is closed.
  const RefusedPort refusedPort;
  const size_t before = server_.SessionCount();
  CIocpSession* refused = server_.CreateConnectSession();
  ASSERT_NE(refused, nullptr);
  // A refusal may show up at once or later as a completion, so the test accepts both outcomes.
  const bool posted = server_.ConnectSession(refused, refusedPort.Address(), 2) == 1;
  if (posted) {
    EXPECT_TRUE(WaitFor([&] { return server_.SessionCount() == before; }));
  } else {
    server_.CloseSession(refused);  // refused at once: the caller closes it
  }
  EXPECT_EQ(server_.SessionCount(), before);
  const auto events = recorder_.Events();
  // There is exactly one successful connect callback, and one failed callback only when the
  // connect was posted.
  EXPECT_EQ(std::count(events.begin(), events.end(), "connect 1"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "connect 0"), posted ? 1 : 0);
}

TEST_F(IocpServiceTest, SlowWorkBeforeAnOpenHoldsUpNoTimerOrLockOfTheOtherSessions) {
  const int first = Client();
  ASSERT_TRUE(WaitFor([&] { return recorder_.opened.load() == 1; }));
  EchoSession* open = recorder_.lastOpened.load();
  const uint32_t serial = open->Serial();
  // A 5 ms tick timer on the first session gives a steady count to watch while the second open is
  // held.
  open->StartTickTimer(5);

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> preparing{false};
  recorder_.onPrepareOpen = [&] {
    preparing = true;
    // Holds the opening worker until it is released, with a 5 s cap so a failing test cannot hang.
    released.wait_for(std::chrono::seconds(5));
  };
  const int second = Client();
  ASSERT_TRUE(WaitFor([&] { return preparing.load(); }));
  // While the new connection's open waits, the first one's timer and a request
  // worker's use of it go on.
  const auto ticks = [&] {
    std::lock_guard<std::mutex> guard(recorder_.mutex);
    return recorder_.ticks[serial];
  };
  const int before = ticks();
  EXPECT_TRUE(WaitFor([&] { return ticks() >= before + 3; }, 2000));
  // WithLiveSession must run its callback for the first session and serial without waiting for the
  // held open.
  auto used = std::async(std::launch::async, [&] { return server_.WithLiveSession(open, serial, [] {}); });
  ASSERT_EQ(used.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_TRUE(used.get());
  // Releasing lets the second open finish, and both sessions then echo.
  release.set_value();

  ASSERT_TRUE(SendAll(second, "hi"));
  EXPECT_EQ(ReadExactly(second, 2), "hi");
  ASSERT_TRUE(SendAll(first, "on"));
  EXPECT_EQ(ReadExactly(first, 2), "on");
}

TEST_F(IocpServiceTest, AcceptingResumesOnceTheSystemHasDescriptorsAgain) {
  // A short retry delay brings the resumed accept within the test's waits.
  server_.SetAcceptRetryDelay(20);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  {
    // Nothing of the service runs while the descriptors are out (a sanitizer build
    // needs some for its own checks): the failed accept waits for the close lock.
    std::lock_guard<CXLock> hold(server_.CloseLock());
    // A low ceiling keeps the descriptors this test takes few.
    const rlimit low{256, limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    // Calling dup until it fails takes every descriptor under the 256 ceiling.
    for (int fd; (fd = dup(client)) >= 0;) filler.push_back(fd);
    // The kernel completes the connection; the service cannot take it.
    const sockaddr_in address = platform::LoopbackAddress(port_);
    const int connected = connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // An accept that completes with no descriptor drops the pending count below the usual number
    // of outstanding accepts.
    const bool failed = WaitFor([&] { return server_.PendingAccepts() < CIocpServerT<EchoSession>::kOutstandingAccepts; });
    // The descriptors and the old limit are restored before the asserts, so a failure cannot leave
    // the process without descriptors.
    for (int fd : filler) close(fd);
    setrlimit(RLIMIT_NOFILE, &limit);
    ASSERT_EQ(connected, 0);
    ASSERT_TRUE(failed) << "the accept that found no descriptor never completed";
  }
  timeval wait{5, 0};
  // A 5 s receive timeout bounds the read in case accepting never resumes.
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ASSERT_TRUE(SendAll(client, "hi"));
  EXPECT_EQ(ReadExactly(client, 2), "hi");
  close(client);
}
}  // namespace
}  // namespace iocptest
