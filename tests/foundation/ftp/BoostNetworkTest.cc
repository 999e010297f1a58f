#include "foundation/ftp/BoostNetwork.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/QueueBuf.h"
#include "tests/fixtures/LoopbackPorts.h"

namespace {

using namespace std::chrono_literals;

struct NetEvent {
  int type;
  uint32_t id;
  std::string text;
  bool operator==(const NetEvent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const NetEvent& e) {
  return out << "{" << e.type << ", " << e.id << ", \"" << e.text << "\"}";
}

// The network's sink: records every event, RECV text copied and its block freed.
class RecordingSink : public CEventHandler {
 public:
  ~RecordingSink() override { Stop(); }

  std::vector<NetEvent> Events() {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }
  bool WaitFor(const std::function<bool(const std::vector<NetEvent>&)>& done, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(events_); });
  }
  bool WaitForType(int type, uint32_t id, std::chrono::milliseconds timeout = 5s) {
    return WaitFor(
        [&](const std::vector<NetEvent>& events) {
          for (const auto& e : events) {
            if (e.type == type && e.id == id) return true;
          }
          return false;
        },
        timeout);
  }
  std::string ReceivedText(uint32_t id) { return TextOf(Events(), id); }
  static std::string TextOf(const std::vector<NetEvent>& events, uint32_t id) {
    std::string text;
    for (const auto& e : events) {
      if (e.type == NET_EVENT_RECV && e.id == id) text += e.text;
    }
    return text;
  }
  bool blocksWereTerminated = true;  // read after the events arrived

 protected:
  void OnEvent(int type, intptr_t p1, intptr_t p2) override {
    NetEvent event{type, static_cast<uint32_t>(p1), ""};
    if (type == NET_EVENT_RECV) {
      auto* block = reinterpret_cast<_RECV_BLOCK*>(p2);
      event.text.assign(block->text, static_cast<size_t>(block->length));
      if (block->length >= static_cast<int>(sizeof block->text) || block->text[block->length] != '\0') {
        blocksWereTerminated = false;
      }
      delete block;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }
  void OnDiscard(int type, intptr_t, intptr_t p2) override {
    if (type == NET_EVENT_RECV) delete reinterpret_cast<_RECV_BLOCK*>(p2);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<NetEvent> events_;
};

// A sink and its network; the network goes first, so nothing posts to a freed sink.
struct Client {
  explicit Client(std::chrono::milliseconds timeout = CBoostNetwork::kDefaultConnectTimeout) : network(timeout) {
    network.AddWorkerThread(0, &sink);
  }
  RecordingSink sink;
  CBoostNetwork network;
};

// A client and a loopback listener; `server` is the accepted end of the last connect.
class CBoostNetworkTest : public ::testing::Test {
 protected:
  ~CBoostNetworkTest() override {
    if (server >= 0) close(server);
  }
  uint32_t Connect(Client& through) {
    if (server >= 0) close(server);
    const uint32_t id = through.network.Connect("127.0.0.1", listener.Port());
    server = listener.Accept(5000);
    EXPECT_GE(server, 0);
    EXPECT_TRUE(through.sink.WaitForType(NET_EVENT_CONNECT, id));
    return id;
  }
  uint32_t Connect() { return Connect(client); }

  Client client;
  LoopbackListener listener;
  int server = -1;
};

TEST_F(CBoostNetworkTest, HandsReceivedTextOnInBatchesThatEndAtALineEnd) {
  const uint32_t id = Connect();
  ASSERT_NE(id, 0u);

  // One line in two segments, then two lines in one segment.
  ASSERT_TRUE(SendAll(server, "220 hel", 7));
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(SendAll(server, "lo\r\n", 4));
  ASSERT_TRUE(client.sink.WaitFor([](const auto& events) { return events.size() == 2; }, 5s));
  ASSERT_TRUE(SendAll(server, "200 a\r\n331 b\r\n", 14));
  ASSERT_TRUE(client.sink.WaitFor([](const auto& events) { return events.size() == 3; }, 5s));

  const std::vector<NetEvent> expected = {
      {NET_EVENT_CONNECT, id, ""},
      {NET_EVENT_RECV, id, "220 hello\r\n"},
      {NET_EVENT_RECV, id, "200 a\r\n331 b\r\n"},
  };
  EXPECT_EQ(client.sink.Events(), expected);
}

TEST_F(CBoostNetworkTest, ABatchLongerThanABlockArrivesAsOrderedTerminatedBlocks) {
  const uint32_t id = Connect();
  std::string text;
  for (int i = 0; text.size() < 3000; ++i) text += std::to_string(i) + ",";
  text += "\r\n";
  ASSERT_TRUE(SendAll(server, text.data(), text.size()));
  ASSERT_TRUE(client.sink.WaitFor(
      [&](const auto& events) { return RecordingSink::TextOf(events, id).size() == text.size(); }, 5s));
  EXPECT_EQ(client.sink.ReceivedText(id), text);
  EXPECT_TRUE(client.sink.blocksWereTerminated);
  for (const auto& e : client.sink.Events()) EXPECT_LE(e.text.size(), 1023u);
}

TEST_F(CBoostNetworkTest, ALineThatOutgrowsTheReceiveBufferClosesTheSession) {
  const uint32_t id = Connect();
  std::thread writer([fd = server] {
    const std::string noLineEnd(0x100000 + 1, 'x');
    SendAll(fd, noLineEnd.data(), noLineEnd.size());  // fails once the client closes
  });
  EXPECT_TRUE(client.sink.WaitForType(NET_EVENT_CLOSE, id));
  shutdown(server, SHUT_RDWR);
  writer.join();
  EXPECT_EQ(client.sink.ReceivedText(id), "");
}

TEST_F(CBoostNetworkTest, EveryFailedConnectEndsInExactlyOneClose) {
  RefusedPort refused;
  const struct {
    const char* what;
    std::string host;
    int port;
  } cases[] = {
      {"refused", "127.0.0.1", refused.Port()},
      {"unresolvable", "no-such-host.invalid", 21},
      {"port 0", "127.0.0.1", 0},
      {"port out of range", "127.0.0.1", 70000},
      {"empty host", "", 21},
  };
  for (const auto& c : cases) {
    Client fresh;
    const uint32_t id = fresh.network.Connect(c.host, c.port);
    ASSERT_NE(id, 0u) << c.what;
    ASSERT_TRUE(fresh.sink.WaitForType(NET_EVENT_CLOSE, id)) << c.what;
    std::this_thread::sleep_for(50ms);  // room for a wrong second event
    EXPECT_EQ(fresh.sink.Events(), (std::vector<NetEvent>{{NET_EVENT_CLOSE, id, ""}})) << c.what;
    EXPECT_FALSE(fresh.network.Send(id, "x", 1)) << c.what;
    EXPECT_FALSE(fresh.network.CloseSession(id)) << c.what;
    EXPECT_EQ(fresh.network.SessionCount(), 0u) << c.what;
  }
}

TEST_F(CBoostNetworkTest, AConnectWithoutAnswerClosesAtItsTimeOutAndLeavesOthersAlone) {
  Client quick(300ms);
  UnansweredPort silent;
  const uint32_t live = Connect(quick);

  const auto start = std::chrono::steady_clock::now();
  const uint32_t hanging = quick.network.Connect("127.0.0.1", silent.Port());
  // A later connect has its own time-out and does not take the earlier one's.
  const uint32_t second = quick.network.Connect("127.0.0.1", silent.Port());
  ASSERT_TRUE(quick.sink.WaitForType(NET_EVENT_CLOSE, hanging));
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(quick.sink.WaitForType(NET_EVENT_CLOSE, second));
  EXPECT_GE(waited, 250ms);
  EXPECT_LT(waited, 2500ms);
  EXPECT_GT(hanging, live);
  EXPECT_GT(second, hanging);

  std::this_thread::sleep_for(100ms);
  for (const auto& e : quick.sink.Events()) EXPECT_NE(e, (NetEvent{NET_EVENT_CLOSE, live, ""}));
  ASSERT_TRUE(SendAll(server, "220 still here\r\n", 16));
  EXPECT_TRUE(quick.sink.WaitForType(NET_EVENT_RECV, live));
}

TEST_F(CBoostNetworkTest, SendsEveryByteOnceAndInOrderFromManyThreads) {
  const uint32_t id = Connect();

  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  const std::string big(3 * 0x100000 + 123, 'B');  // crosses the 1 MiB chunks
  size_t total = big.size() + 1;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i) total += ("t" + std::to_string(t) + " " + std::to_string(i) + "\n").size();
  }
  std::string received;
  std::thread reader([&] {
    char buffer[65536];
    while (received.size() < total) {
      const ssize_t n = recv(server, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      received.append(buffer, static_cast<size_t>(n));
    }
  });
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        const std::string line = "t" + std::to_string(t) + " " + std::to_string(i) + "\n";
        EXPECT_TRUE(client.network.Send(id, line.data(), static_cast<int>(line.size())));
        if (t == 0 && i == kLines / 2) {
          const std::string payload = big + "\n";
          EXPECT_TRUE(client.network.Send(id, payload.data(), static_cast<int>(payload.size())));
        }
      }
    });
  }
  for (auto& s : senders) s.join();
  struct timeval limit {10, 0};
  setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);  // bounds the reader
  reader.join();
  ASSERT_EQ(received.size(), total);

  std::map<int, int> nextOf;
  int bigLines = 0;
  size_t at = 0;
  while (at < received.size()) {
    const size_t end = received.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = received.substr(at, end - at);
    at = end + 1;
    if (line == big) {
      ++bigLines;
      continue;
    }
    int t = -1, i = -1;
    ASSERT_EQ(sscanf(line.c_str(), "t%d %d", &t, &i), 2) << line.substr(0, 40);
    EXPECT_EQ(i, nextOf[t]++) << "thread " << t;
  }
  EXPECT_EQ(bigLines, 1);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(nextOf[t], kLines);
}

TEST_F(CBoostNetworkTest, ASessionClosedByEitherSideIsReportedOnceAndGone) {
  const uint32_t byPeer = Connect();
  close(server);
  server = -1;
  ASSERT_TRUE(client.sink.WaitForType(NET_EVENT_CLOSE, byPeer));
  EXPECT_FALSE(client.network.Send(byPeer, "x", 1));
  EXPECT_FALSE(client.network.CloseSession(byPeer));

  const uint32_t byUs = Connect();
  EXPECT_TRUE(client.network.CloseSession(byUs));
  EXPECT_FALSE(client.network.Send(byUs, "x", 1));
  ASSERT_TRUE(client.sink.WaitForType(NET_EVENT_CLOSE, byUs));
  char byte;
  EXPECT_EQ(recv(server, &byte, 1, 0), 0);  // the peer sees the end

  std::this_thread::sleep_for(50ms);
  int closes = 0;
  for (const auto& e : client.sink.Events()) closes += e.type == NET_EVENT_CLOSE;
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(client.network.SessionCount(), 0u);
}

TEST_F(CBoostNetworkTest, BytesQueuedBeforeACloseStillReachThePeer) {
  const uint32_t id = Connect();
  const std::string payload(2 * 0x100000 + 5, 'q');  // more than the socket buffers take at once
  ASSERT_TRUE(client.network.Send(id, payload.data(), static_cast<int>(payload.size())));
  ASSERT_TRUE(client.network.Send(id, "QUIT\r\n", 6));
  ASSERT_TRUE(client.network.CloseSession(id));

  struct timeval limit {10, 0};
  setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string received;
  char buffer[65536];
  ssize_t n;
  while ((n = recv(server, buffer, sizeof buffer, 0)) > 0) received.append(buffer, static_cast<size_t>(n));
  EXPECT_EQ(n, 0);  // then the end
  EXPECT_EQ(received, payload + "QUIT\r\n");
  EXPECT_TRUE(client.sink.WaitForType(NET_EVENT_CLOSE, id));
}

TEST_F(CBoostNetworkTest, StopEndsSessionsWithoutEventsAndRefusesNewConnects) {
  RecordingSink sink;
  UnansweredPort silent;
  {
    CBoostNetwork network;
    network.AddWorkerThread(0, &sink);
    const uint32_t id = network.Connect("127.0.0.1", listener.Port());
    server = listener.Accept(5000);
    ASSERT_TRUE(sink.WaitForType(NET_EVENT_CONNECT, id));
    network.Connect("127.0.0.1", silent.Port());  // still connecting at the stop
    const size_t before = sink.Events().size();

    network.Stop();
    EXPECT_EQ(network.Connect("127.0.0.1", listener.Port()), 0u);
    EXPECT_EQ(network.AddWorkerThread(0, &sink), 0);
    EXPECT_FALSE(network.Send(id, "x", 1));
    EXPECT_EQ(network.SessionCount(), 0u);
    SendAll(server, "220 late\r\n", 10);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sink.Events().size(), before);
  }
  // The socket was closed: an end, or a reset for the bytes it never read.
  struct timeval limit {5, 0};
  setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char byte;
  const ssize_t n = recv(server, &byte, 1, 0);
  EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n << " " << errno;
}

}  // namespace
