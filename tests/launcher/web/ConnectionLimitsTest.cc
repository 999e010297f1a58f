// The local web server under abuse, over loopback: idle and slow connections give
// their slots back, one connection's burst or hand-offs starve no other, answers
// keep request order, and the memory of closed connections goes back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/launcher/LauncherTestSupport.h"
#include "foundation/ProgramNames.h"
#include "launcher/LauncherJson.h"

namespace launchertest {
namespace {

constexpr uint32_t kIdleMs = 300;
constexpr char kDownPlain[] = R"({"user_id":"lee","down_list":["3132"],"my_purchase_idx":["4"],"time_stamp":"2"})";

// Short idle limit; hand-offs that wait 11 x 60 ms for a client that never comes.
class ConnectionLimitsTest : public HubFixture {
 protected:
  uint32_t PauseMs() const override { return 60; }
  uint32_t HttpIdleMs() const override { return kIdleMs; }

  static std::string JoinEvent(int i) {
    return R"(42["join",[{"userid":"u)" + std::to_string(i) + R"(","roomname":"r"}]])";
  }
  static std::string StartDownEvent(const std::string& data) { return R"(42["start_down",)" + data + "]"; }
};

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Reads frames until one whose payload starts with `prefix`; empty on time-out.
std::string NextFrameStartingWith(const Page& page, const std::string& prefix) {
  for (int i = 0; i < 10000; ++i) {
    const Frame frame = ReadFrame(page.fd);
    if (frame.opcode < 0) return std::string();
    if (frame.payload.rfind(prefix, 0) == 0) return frame.payload;
  }
  return std::string();
}

TEST_F(ConnectionLimitsTest, ConnectionsThatAreNoPageEndAfterTheIdleLimitWithoutARequestInProgress) {
  const std::string header = GetRequest(port_, "/?callback=cb&method=connect");
  enum class Kind { kSilent, kAnswered, kSlowHeader };
  const struct {
    const char* name;
    Kind kind;
  } cases[] = {
      {"silent from the start", Kind::kSilent},
      {"silent after an answer", Kind::kAnswered},
      {"a header that trickles in and never ends", Kind::kSlowHeader},
  };
  for (const auto& c : cases) {
    const int fd = Client();
    if (c.kind == Kind::kAnswered) {
      ASSERT_TRUE(SendAll(fd, header));
      ASSERT_TRUE(ReadResponse(fd).complete) << c.name;
    }
    const auto start = Clock::now();
    bool ended = false;
    for (size_t sent = 0; !ended && MsSince(start) < 5000;) {
      if (c.kind == Kind::kSlowHeader && sent + 4 < header.size()) SendAll(fd, header.substr(sent++, 1));
      ended = EndsUnanswered(fd, 50);
    }
    EXPECT_TRUE(ended) << c.name;
    EXPECT_GE(MsSince(start), kIdleMs * 9 / 10) << c.name;
  }
}

TEST_F(ConnectionLimitsTest, PagesAndRequestsInProgressOutlastTheIdleLimit) {
  programs_.End(kDownloaderProgramName);
  const int waiting = Client();
  // Its hand-off waits 660 ms for the client, then answers.
  ASSERT_TRUE(SendAll(waiting, GetRequest(port_, "/?callback=cb&method=start_down&data=" +
                                                     StartData(kDownPlain, RequestTransport::kJsonp),
                                          kPageReferer)));
  Page page = OpenPage();
  EXPECT_EQ(ReadResponse(waiting).body, R"(cb({"result":"failed"}))");
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * kIdleMs));
  page.Emit(R"(42["ping"])");
  EXPECT_EQ(NextFrameStartingWith(page, R"(42["pong")"), R"(42["pong",["alive"]])");
}

TEST_F(ConnectionLimitsTest, PipelinedRequestsAreAnsweredInRequestOrderWhenTheFirstIsSlow) {
  const int fd = Client();
  const std::string slow = GetRequest(
      port_, "/?callback=first&method=start_down&data=" + StartData(kDownPlain, RequestTransport::kJsonp),
      kPageReferer);
  ASSERT_TRUE(SendAll(fd, slow + GetRequest(port_, "/?callback=second&method=connect")));
  EXPECT_EQ(ReadResponse(fd).body, R"(first({"result":"failed"}))");
  EXPECT_EQ(ReadResponse(fd).body, R"(second({"result":"connected"}))");
}

TEST_F(ConnectionLimitsTest, APagesBurstOfEventsIsReadAsItsJobsEndAndStarvesNoOtherPage) {
  Page flood = OpenPage();
  Page other = OpenPage();
  constexpr int kEvents = 3000;
  std::string burst;
  for (int i = 0; i < kEvents; ++i) burst += MaskedFrame(1, JoinEvent(i));
  std::thread sender([&] { SendAll(flood.fd, burst); });
  for (int i = 0; i < 20; ++i) {
    other.Emit(R"(42["ping"])");
    ASSERT_EQ(NextFrameStartingWith(other, R"(42["pong")"), R"(42["pong",["alive"]])") << i;
  }
  // Nothing of the burst was dropped: every event got its answer.
  int answers = 0;
  while (answers < kEvents && !NextFrameStartingWith(flood, R"(42["join")").empty()) ++answers;
  sender.join();
  EXPECT_EQ(answers, kEvents);
}

TEST_F(ConnectionLimitsTest, APageHasOneHandOffAtATimeSoAnotherPagesEventsGoOn) {
  programs_.End(kDownloaderProgramName);
  Page busy = OpenPage();
  Page other = OpenPage();
  std::string burst;
  for (int i = 0; i < 6; ++i) burst += MaskedFrame(1, StartDownEvent(StartData(kDownPlain, RequestTransport::kWebSocket)));
  ASSERT_TRUE(SendAll(busy.fd, burst));
  // Let the hand-offs take what workers they can.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = Clock::now();
  other.Emit(R"(42["ping"])");
  ASSERT_EQ(NextFrameStartingWith(other, R"(42["pong")"), R"(42["pong",["alive"]])");
  EXPECT_LT(MsSince(start), 400);
  // The busy page's hand-offs are answered one after the other.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(NextFrameStartingWith(busy, R"(42["down_start_result")"), R"(42["down_start_result",["{\"result\":\"failed\"}"]])") << i;
  }
}

// Resident memory of this process, in bytes.
int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t pages = 0;
  int64_t resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

TEST_F(ConnectionLimitsTest, ClosedConnectionsGiveTheirMemoryBack) {
  CWebEngineServer& server = *hub_->Server();
  const size_t idle = server.RegisteredCount();
  // Once: the pools' first use is not what is measured.
  {
    const Page page = OpenPage();
    close(page.fd);
    clients_.pop_back();
    ASSERT_TRUE(WaitFor([&] { return server.RegisteredCount() == idle; }));
  }
  const int64_t before = ResidentBytes();
  std::vector<Page> pages;
  for (int i = 0; i < 90; ++i) {
    pages.push_back(OpenPage());
    ASSERT_EQ(pages.back().opening.size(), 3u) << i;
  }
  const int64_t busy = ResidentBytes();
  // A buffer's pages are resident only once touched, so open pages cost little; what
  // they did touch must go again.
  ASSERT_GT(busy, before);
  for (const Page& page : pages) close(page.fd);
  clients_.clear();
  ASSERT_TRUE(WaitFor([&] { return server.RegisteredCount() == idle; }));
  EXPECT_TRUE(WaitFor([&] { return ResidentBytes() < before + 10 * 1024 * 1024; }, 5000))
      << "before " << before / 1024 << " KiB, with the pages " << busy / 1024 << " KiB, after "
      << ResidentBytes() / 1024 << " KiB";
}

// Runs `body` on its own thread until the test ends; then ends the traffic of
// `fd` and joins it, whatever the test's outcome.
class Background {
 public:
  Background(int fd, std::function<void(const std::atomic<bool>& stop)> body)
      : fd_(fd), thread_([this, body = std::move(body)] { body(stop_); }) {}
  ~Background() { Join(); }
  void Join() {
    if (!thread_.joinable()) return;
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
  }

 private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The idle limit long enough to see every slot held, even in slow builds.
class SaturatedLauncherTest : public ConnectionLimitsTest {
 protected:
  uint32_t HttpIdleMs() const override { return 1500; }
};

// 100 idle sockets, a page that never reads its answers and a page that floods
// events are held; a fresh page is still served once the idle limit has passed.
TEST_F(SaturatedLauncherTest, AFreshPageIsServedWhileIdleSocketsANonReaderAndAFloodAreHeld) {
  const Page flood = OpenPage();
  Background flooder(flood.fd, [&](const std::atomic<bool>& stop) {
    std::string batch;
    for (int i = 0; i < 100; ++i) batch += MaskedFrame(1, JoinEvent(i));
    char drain[65536];
    while (!stop.load() && SendAll(flood.fd, batch)) {
      while (recv(flood.fd, drain, sizeof drain, MSG_DONTWAIT) > 0) {
      }
    }
  });
  const Page deaf = OpenPage();
  std::atomic<bool> talked{false};
  Background talker(deaf.fd, [&](const std::atomic<bool>& stop) {
    const std::string big =
        MaskedFrame(1, R"(42["message",[{"userid":"d","context":")" + std::string(60000, 'c') + R"("}]])");
    for (int i = 0; i < 400 && !stop.load() && SendAll(deaf.fd, big); ++i) {
    }
    talked = true;
  });
  for (int i = 0; i < 100; ++i) ASSERT_GE(Client(), 0) << i;
  // The idle sockets hold nearly every session slot.
  ASSERT_TRUE(WaitFor([&] { return hub_->Server()->RegisteredCount() >= 90; }));
  // The page that never reads is closed once its backlog passes its limit: its
  // sends then fail.
  ASSERT_TRUE(WaitFor([&] { return talked.load(); }, 20000));

  const auto start = Clock::now();
  const Page fresh = OpenPage();
  EXPECT_EQ(fresh.upgrade.StatusLine(), "HTTP/1.1 101 Switching Protocols");
  fresh.Emit(R"(42["ping"])");
  EXPECT_EQ(NextFrameStartingWith(fresh, R"(42["pong")"), R"(42["pong",["alive"]])");
  EXPECT_LT(MsSince(start), 5000);
  EXPECT_TRUE(SeesEnd(deaf.fd, 20000));
}

}  // namespace
}  // namespace launchertest
