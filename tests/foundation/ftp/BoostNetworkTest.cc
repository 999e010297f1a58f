/*
 * Exercises CBoostNetwork over real loopback sockets, with a RecordingSink registered as the
 * worker's event handler and a raw accepted socket playing the peer. The worker thread calls
 * OnEvent, which appends each event under the sink's mutex and wakes every WaitFor, so tests block
 * on a predicate instead of sleeping. The fixture's Connect pairs each client connect with the
 * listener's accept and waits for the CONNECT event before the test uses `server`. The tests cover
 * receive batching at line ends, block splitting, oversized lines, failed and timed-out connects,
 * ordered sends from many threads, closes from either side, delivery of queued bytes before a
 * close, and Stop.
 */
#include "foundation/ftp/BoostNetwork.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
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
  // The defaulted equality lets EXPECT_EQ compare whole event vectors.
  bool operator==(const NetEvent&) const = default;
};

// Lets gtest print events when an expectation on them fails.
std::ostream& operator<<(std::ostream& out, const NetEvent& e) {
  return out << "{" << e.type << ", " << e.id << ", \"" << e.text << "\"}";
}

// The network's sink: records every event, RECV text copied and its block freed.
class RecordingSink : public CEventHandler {
 public:
  ~RecordingSink() override { Stop(); }

  // Returns a copy taken under the lock, so callers can iterate it while the worker keeps
  // appending.
  std::vector<NetEvent> Events() {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }
  // The predicate is checked once before waiting and again on every notify, so events recorded
  // before the call still count; false means the timeout ran out first.
  bool WaitFor(const std::function<bool(const std::vector<NetEvent>&)>& done, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(events_); });
  }
  // Also matches an event recorded before the call, not only a new one.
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
  // Joins the text of every RECV event for `id` in arrival order, so a comparison does not depend
  // on how the text was split into blocks.
  static std::string TextOf(const std::vector<NetEvent>& events, uint32_t id) {
    std::string text;
    for (const auto& e : events) {
      if (e.type == NET_EVENT_RECV && e.id == id) text += e.text;
    }
    return text;
  }
  // The worker writes this before it takes mutex_ in OnEvent, so a test thread whose WaitFor later
  // took the same mutex sees the write.
  bool blocksWereTerminated = true;  // read after the events arrived

 protected:
  // `p1` is the session id; for RECV, `p2` is a heap block that this handler deletes once its text
  // is copied by `length`, not by a terminator.
  void OnEvent(int type, intptr_t p1, intptr_t p2) override {
    NetEvent event{type, static_cast<uint32_t>(p1), ""};
    if (type == NET_EVENT_RECV) {
      auto* block = reinterpret_cast<_RECV_BLOCK*>(p2);
      event.text.assign(block->text, static_cast<size_t>(block->length));
      // A block counts as terminated only if a NUL follows its text inside the array; a length
      // that fills the array leaves no room for one.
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
  // The sink is registered at construction, so it is in place before any Connect can produce an
  // event.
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
  // Closes the previous accepted end first, so the fixture holds only one. EXPECT rather than
  // ASSERT is used because this returns a value, so the id is returned even when the accept or the
  // CONNECT wait failed.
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
  // The pause makes the first segment arrive on its own; only one RECV is expected, so partial
  // text must wait for "lo\r\n" to complete the line.
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(SendAll(server, "lo\r\n", 4));
  ASSERT_TRUE(client.sink.WaitFor([](const auto& events) { return events.size() == 2; }, 5s));
  // Two lines in one segment are expected as one RECV, because the batch already ends at a line
  // end.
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
  // Builds "0,1,2,…" until it reaches at least 3000 bytes, then adds one line end, so the whole
  // text is a single batch larger than any block.
  for (int i = 0; text.size() < 3000; ++i) text += std::to_string(i) + ",";
  text += "\r\n";
  ASSERT_TRUE(SendAll(server, text.data(), text.size()));
  ASSERT_TRUE(client.sink.WaitFor(
      [&](const auto& events) { return RecordingSink::TextOf(events, id).size() == text.size(); }, 5s));
  EXPECT_EQ(client.sink.ReceivedText(id), text);
  EXPECT_TRUE(client.sink.blocksWereTerminated);
  // 1023 is the most text a block may hold while still leaving room for its terminator.
  for (const auto& e : client.sink.Events()) EXPECT_LE(e.text.size(), 1023u);
}

TEST_F(CBoostNetworkTest, ALineThatOutgrowsTheReceiveBufferClosesTheSession) {
  const uint32_t id = Connect();
  // The writer gets its own thread because its send blocks once the socket buffers fill. The
  // shutdown below unblocks it after the CLOSE, so the join cannot hang.
  std::thread writer([fd = server] {
    // 0x100000 + 1 bytes is one byte more than 1 MiB, all without a line end, so no RECV should
    // ever come out of it.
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
    // A fresh Client for each case keeps one case's events out of the next case's expected list.
    Client fresh;
    // Even a failing connect is expected to return a nonzero id; the failure shows only as the
    // single CLOSE for that id.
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
  // A 300 ms connect timeout; the 250 ms to 2500 ms bounds below allow for timer and scheduling
  // slack around it.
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
  // Ids are expected to rise with each connect, so the live session's id is the smallest.
  EXPECT_GT(hanging, live);
  EXPECT_GT(second, hanging);

  std::this_thread::sleep_for(100ms);
  // The timeouts of the unanswered connects must not have closed the live session, and it must
  // still receive below.
  for (const auto& e : quick.sink.Events()) EXPECT_NE(e, (NetEvent{NET_EVENT_CLOSE, live, ""}));
  ASSERT_TRUE(SendAll(server, "220 still here\r\n", 16));
  EXPECT_TRUE(quick.sink.WaitForType(NET_EVENT_RECV, live));
}

// The records of the ordering test: record `number` of sender `thread` is
// "t<thread> <number> ", then the sender's own filler letter, then "\n". Their lengths
// vary so that record ends fall all over the 1 MiB send chunks; one record of sender 0
// spans several chunks on its own.
struct NumberedRecords {
  static constexpr int kSenders = 4;
  static constexpr int kEach = 20000;  // about 8 KiB each: hundreds of chunks filled, sent and reused
  static constexpr int kBigAt = kEach / 2;
  static constexpr size_t kBig = 3 * 0x100000 + 123;

  static size_t Length(int thread, int number) {
    if (thread == 0 && number == kBigAt) return kBig;
    // The lengths range from 40 to 16039. For example, thread 0 record 1 gives 40 + 7919 = 7959,
    // and thread 1 record 0 gives 40 + 104729 % 16000 = 8769. kBig is 3 MiB + 123 bytes.
    return 40 + static_cast<size_t>(number * 7919 + thread * 104729) % 16000;
  }
  static char Filler(int thread) { return static_cast<char>('a' + thread); }
  // The reader stops after exactly this many bytes.
  static size_t Total() {
    size_t total = 0;
    for (int t = 0; t < kSenders; ++t) {
      for (int i = 0; i < kEach; ++i) total += Length(t, i);
    }
    return total;
  }
  // Writes the record into `buffer`, a sender's reused buffer of kBig filler letters;
  // answers its length.
  static size_t Write(int thread, int number, std::string& buffer) {
    // Even the longest head, "t3 19999 ", is 9 bytes, well under the 40-byte minimum, so the
    // filler count below never goes negative.
    const size_t length = Length(thread, number);
    const std::string head = "t" + std::to_string(thread) + " " + std::to_string(number) + " ";
    std::memcpy(buffer.data(), head.data(), head.size());
    std::memset(buffer.data() + head.size(), Filler(thread), length - head.size() - 1);
    buffer[length - 1] = '\n';
    return length;
  }
};

// The peer's side of the numbered records: takes the bytes as they arrive and checks
// that every sender's records come whole, once each and in their order.
class RecordChecker {
 public:
  // Each sender's expected body, long enough for kBig, so any record is checked against a prefix
  // of it.
  RecordChecker() {
    for (int t = 0; t < NumberedRecords::kSenders; ++t) {
      fillers_.emplace_back(NumberedRecords::kBig, NumberedRecords::Filler(t));
    }
  }

  // False at the first record out of place; Fault() says which.
  bool Take(const char* data, size_t length) {
    // Bytes after the last '\n' stay in pending_ until a later call completes their record; on a
    // failure, the failing record stays pending too.
    pending_.append(data, length);
    size_t at = 0;
    for (size_t end; (end = pending_.find('\n', at)) != std::string::npos; at = end + 1) {
      if (!Check(std::string_view(pending_).substr(at, end + 1 - at))) return false;
    }
    pending_.erase(0, at);
    return true;
  }
  const std::vector<int>& Counts() const { return next_; }
  const std::string& Fault() const { return fault_; }
  bool Ended() const { return pending_.empty(); }

 private:
  // Reads "t<thread> <number> " off the front of `record`.
  static bool ReadHead(std::string_view& record, int& thread, int& number) {
    if (record.empty() || record[0] != 't') return false;
    const char* end = record.data() + record.size();
    // Every record ends in '\n', which stops the parse, so read.ptr stays inside the record when
    // it is dereferenced.
    auto read = std::from_chars(record.data() + 1, end, thread);
    if (read.ec != std::errc() || *read.ptr != ' ') return false;
    read = std::from_chars(read.ptr + 1, end, number);
    if (read.ec != std::errc() || *read.ptr != ' ') return false;
    record.remove_prefix(static_cast<size_t>(read.ptr + 1 - record.data()));
    return thread >= 0 && thread < NumberedRecords::kSenders;
  }

  bool Check(std::string_view record) {
    // The full length is captured before ReadHead strips the head, because it is compared with the
    // full Length().
    const size_t length = record.size();
    int thread = -1, number = -1;
    if (!ReadHead(record, thread, number)) {
      fault_ = "no record: " + std::string(record.substr(0, 40));
      return false;
    }
    const std::string what = "thread " + std::to_string(thread) + ": record " + std::to_string(number);
    // Requiring exactly the next number for this sender catches a lost, repeated or reordered
    // record.
    if (number != next_[thread]) {
      fault_ = what + " where " + std::to_string(next_[thread]) + " was due";
      return false;
    }
    record.remove_suffix(1);  // its "\n"
    // The body must be only this sender's letter, so bytes from another sender's Send spliced into
    // a record fail here.
    if (length != NumberedRecords::Length(thread, number) ||
        record != std::string_view(fillers_[thread]).substr(0, record.size())) {
      fault_ = what + " damaged";
      return false;
    }
    ++next_[thread];
    return true;
  }

  std::vector<std::string> fillers_;  // each sender's letter, as long as the longest record
  std::string pending_;
  std::vector<int> next_ = std::vector<int>(NumberedRecords::kSenders, 0);
  std::string fault_;
};

TEST_F(CBoostNetworkTest, SendsEveryByteOnceAndInOrderFromManyThreadsAcrossManyChunks) {
  const uint32_t id = Connect();
  const size_t total = NumberedRecords::Total();
  // 16 << 20 is 16 MiB. Senders wait while more than this is queued but not yet received.
  constexpr size_t kWindow = 16 << 20;  // queued and not yet received: keeps the chunk pool from running dry

  struct timeval limit {10, 0};
  // With a 10 s receive timeout, a stalled client makes recv fail, and the reader stops instead of
  // hanging.
  setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);  // bounds the reader
  std::mutex mutex;
  std::condition_variable progress;
  size_t queued = 0, received = 0;
  RecordChecker checker;
  std::thread reader([&] {
    std::vector<char> buffer(64 << 10);
    for (size_t got = 0; got < total;) {
      const ssize_t n = recv(server, buffer.data(), buffer.size(), 0);
      if (n <= 0 || !checker.Take(buffer.data(), static_cast<size_t>(n))) break;
      got += static_cast<size_t>(n);
      std::lock_guard<std::mutex> guard(mutex);
      received = got;
      progress.notify_all();
    }
    std::lock_guard<std::mutex> guard(mutex);
    received = SIZE_MAX;  // done, or gave up: no sender waits any longer
    progress.notify_all();
  });
  std::vector<std::thread> senders;
  for (int t = 0; t < NumberedRecords::kSenders; ++t) {
    senders.emplace_back([&, t] {
      std::string buffer(NumberedRecords::kBig, NumberedRecords::Filler(t));
      for (int i = 0; i < NumberedRecords::kEach; ++i) {
        const size_t length = NumberedRecords::Write(t, i, buffer);
        {
          std::unique_lock<std::mutex> lock(mutex);
          // The window is only accounting: `queued` grows before Send, and `received` counts what
          // the peer has read.
          if (!progress.wait_for(lock, 10s, [&] { return received == SIZE_MAX || queued - received < kWindow; })) {
            ADD_FAILURE() << "the peer stopped receiving";
            return;
          }
          if (received == SIZE_MAX) return;
          queued += length;
        }
        // Send runs outside the mutex, so the four senders really race. Each record still has to
        // arrive contiguously and in its sender's order.
        if (!client.network.Send(id, buffer.data(), static_cast<int>(length))) {
          ADD_FAILURE() << "send refused: thread " << t << " record " << i;
          return;
        }
      }
    });
  }
  for (auto& s : senders) s.join();
  reader.join();

  EXPECT_EQ(checker.Fault(), "");
  EXPECT_EQ(checker.Counts(), std::vector<int>(NumberedRecords::kSenders, NumberedRecords::kEach));
  EXPECT_TRUE(checker.Ended()) << "bytes after the last whole record";
}

TEST_F(CBoostNetworkTest, ASessionClosedByEitherSideIsReportedOnceAndGone) {
  const uint32_t byPeer = Connect();
  // Closing the accepted end makes the client see the peer's close.
  close(server);
  server = -1;
  ASSERT_TRUE(client.sink.WaitForType(NET_EVENT_CLOSE, byPeer));
  EXPECT_FALSE(client.network.Send(byPeer, "x", 1));
  EXPECT_FALSE(client.network.CloseSession(byPeer));

  const uint32_t byUs = Connect();
  // Right after CloseSession succeeds, Send is refused, even before the CLOSE event has arrived.
  EXPECT_TRUE(client.network.CloseSession(byUs));
  EXPECT_FALSE(client.network.Send(byUs, "x", 1));
  ASSERT_TRUE(client.sink.WaitForType(NET_EVENT_CLOSE, byUs));
  char byte;
  EXPECT_EQ(recv(server, &byte, 1, 0), 0);  // the peer sees the end

  std::this_thread::sleep_for(50ms);
  int closes = 0;
  for (const auto& e : client.sink.Events()) closes += e.type == NET_EVENT_CLOSE;
  // Exactly two CLOSE events: one per session, with none repeated during the 50 ms wait.
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(client.network.SessionCount(), 0u);
}

TEST_F(CBoostNetworkTest, BytesQueuedBeforeACloseStillReachThePeer) {
  const uint32_t id = Connect();
  // 2 MiB + 5 bytes, so the data is still queued in the client when CloseSession runs right after.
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
  // A zero from recv is the orderly end, which must come only after every queued byte.
  EXPECT_EQ(n, 0);  // then the end
  EXPECT_EQ(received, payload + "QUIT\r\n");
  EXPECT_TRUE(client.sink.WaitForType(NET_EVENT_CLOSE, id));
}

TEST_F(CBoostNetworkTest, StopEndsSessionsWithoutEventsAndRefusesNewConnects) {
  RecordingSink sink;
  UnansweredPort silent;
  {
    // Its own network and sink; the network is declared later, so it is destroyed first, at the
    // end of this block, which closes the session's socket.
    CBoostNetwork network;
    network.AddWorkerThread(0, &sink);
    const uint32_t id = network.Connect("127.0.0.1", listener.Port());
    server = listener.Accept(5000);
    ASSERT_TRUE(sink.WaitForType(NET_EVENT_CONNECT, id));
    // A second connect toward a port that never answers is still pending when Stop runs; it must
    // not produce a CLOSE either.
    network.Connect("127.0.0.1", silent.Port());  // still connecting at the stop
    const size_t before = sink.Events().size();

    network.Stop();
    EXPECT_EQ(network.Connect("127.0.0.1", listener.Port()), 0u);
    EXPECT_EQ(network.AddWorkerThread(0, &sink), 0);
    EXPECT_FALSE(network.Send(id, "x", 1));
    EXPECT_EQ(network.SessionCount(), 0u);
    SendAll(server, "220 late\r\n", 10);
    std::this_thread::sleep_for(100ms);
    // No event arrives after Stop, not even for the peer's late line.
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
