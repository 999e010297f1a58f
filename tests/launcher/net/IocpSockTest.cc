/*
 * Drives CIocpSock through ServiceFixture's loopback echo service. Each test replaces
 * recorder_.onReceive so that the session's answer to the client's first bytes exercises one send
 * path. It then checks what arrived at a plain blocking client, and which callbacks ran in the
 * Recorder. Pool counters such as _QUEUE_CHUNK::InUse and _OVERLAPPEDIO::InUse are sampled once
 * the session has opened, so each limit counts only what the answer took.
 */
#include "launcher/net/IocpSock.h"

#include <algorithm>

#include "tests/launcher/net/IocpTestSupport.h"
#include "launcher/net/TcpSock.h"
#include "foundation/QueueBuf.h"
#include "launcher/net/OverlappedIo.h"

namespace iocptest {
namespace {

using IocpSockTest = ServiceFixture;

// Byte `i` of the test stream: a pattern that shows a dropped, repeated or
// overwritten stretch.
char PatternByte(size_t i) { return static_cast<char>((i / 4096) * 31 + i % 251); }

// Bytes are built from the absolute offset `from`, so any slice compares against the same slice of
// the whole stream; byte 4097, for example, is 1*31 + 4097%251 = 31 + 81 = 112.
std::string Pattern(size_t from, size_t length) {
  std::string out(length, '\0');
  for (size_t i = 0; i < length; ++i) out[i] = PatternByte(from + i);
  return out;
}

TEST_F(IocpSockTest, QueuedSendsArriveInOrderAcrossChunks) {
  constexpr size_t kMessage = 700 * 1024;  // the second does not fit beside the first
  recorder_.onReceive = [](EchoSession&, CIocpSock* sock, const std::string&) {
    for (size_t i = 0; i < 3; ++i) {
      // Message i covers stream offsets from i*kMessage, so the three read back as Pattern(0,
      // 3*kMessage) only if no chunk boundary drops, repeats or reorders bytes. Only the last Send
      // passes 1 as its third argument.
      const std::string part = Pattern(i * kMessage, kMessage);
      if (!sock->Send(part.data(), static_cast<int>(part.size()), i == 2 ? 1 : 0)) return 0;
    }
    return 1;
  };
  const int fd = Client();
  ASSERT_TRUE(SendAll(fd, "go"));
  // ReadExactly stops early on end of stream or the five-second time-out, so the size check tells
  // a short read from corrupt content.
  const std::string got = ReadExactly(fd, 3 * kMessage);
  ASSERT_EQ(got.size(), 3 * kMessage);
  EXPECT_TRUE(got == Pattern(0, 3 * kMessage));
}

TEST_F(IocpSockTest, DirectAndQueuedSendsKeepTheirOrderAndReportDirectOnes) {
  static const std::string direct(300000, 'D');
  recorder_.onReceive = [](EchoSession&, CIocpSock* sock, const std::string&) {
    // The && chain stops at the first failing send and answers 0; the client must see head, the
    // 300000 direct bytes, then tail, in call order.
    return sock->Send("head|", 5, 1) && sock->SendDirect(direct.data(), static_cast<int>(direct.size()), 77) &&
                   sock->Send("|tail", 5, 1)
               ? 1
               : 0;
  };
  const int fd = Client();
  ASSERT_TRUE(SendAll(fd, "go"));
  EXPECT_TRUE(ReadExactly(fd, 10 + direct.size()) == "head|" + direct + "|tail");
  // OnSendComplete runs on a service thread and may not have run when the read ends, so the test
  // polls for it before comparing.
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> guard(recorder_.mutex);
    return !recorder_.directSends.empty();
  }));
  std::lock_guard<std::mutex> guard(recorder_.mutex);
  EXPECT_EQ(recorder_.directSends.front(), (std::pair<uint32_t, uint16_t>{direct.size(), 77}));
}

// A client that reads nothing while the session sends 1 MiB messages: the sends
// pile up in chunks until the session's limit, which closes it.
TEST_F(IocpSockTest, ABacklogOverItsChunkLimitClosesTheSessionWithoutOverwritingQueuedBytes) {
  constexpr size_t kMessage = 1024 * 1024;
  const struct {
    int limit;  // 0: the default
    std::vector<int> backlog;
  } cases[] = {
      {0, {}},
      {CTcpSock::kBacklogChunk + 3, {CTcpSock::kBacklogChunk}},
  };
  for (const auto& c : cases) {
    // Case one runs at the default limit and expects no OnSendBacklog call; case two sets
    // kBacklogChunk + 3 and expects one call, with index kBacklogChunk.
    const int limit = c.limit ? c.limit : CIocpSock::kSendChunkLimit;
    // Recorder and server outlive the loop, so backlog and the close count are reset or baselined
    // per case.
    recorder_.backlog.clear();
    const int closedBefore = recorder_.closed.load();
    std::atomic<int> accepted{0};
    std::atomic<bool> failed{false};
    std::atomic<int> chunksTaken{-1};
    int chunksAtOpen = 0;
    recorder_.onReceive = [&](EchoSession&, CIocpSock* sock, const std::string&) {
      if (c.limit) sock->SetSendChunkLimit(c.limit);
      for (int i = 0; i < 1000; ++i) {
        const std::string block = Pattern(static_cast<size_t>(i) * kMessage, kMessage);
        if (!sock->Send(block.data(), static_cast<int>(kMessage), 1)) {
          failed = true;
          break;
        }
        ++accepted;
      }
      chunksTaken = static_cast<int>(_QUEUE_CHUNK::InUse()) - chunksAtOpen;
      return 1;
    };
    const int opened = recorder_.opened.load();
    const int fd = Client();
    ASSERT_TRUE(WaitFor([&] { return recorder_.opened.load() == opened + 1; }));
    // Sampled after OnOpen has run, so the session's opening chunk is already counted and
    // chunksTaken measures only what the sends took.
    chunksAtOpen = static_cast<int>(_QUEUE_CHUNK::InUse());
    ASSERT_TRUE(SendAll(fd, "flood"));
    ASSERT_TRUE(WaitFor([&] { return recorder_.closed.load() == closedBefore + 1; }, 20000)) << limit;
    EXPECT_TRUE(failed.load()) << limit;
    // Beyond the one it opened with, the session took at most its limit's worth more.
    EXPECT_LE(chunksTaken.load(), limit - 1) << limit;
    {
      std::lock_guard<std::mutex> guard(recorder_.mutex);
      EXPECT_EQ(recorder_.backlog, c.backlog) << limit;
    }
    // What reached the client is an intact prefix of what was accepted.
    std::string got;
    char buffer[65536];
    // Reads until end of stream, reset or the five-second time-out, collecting what the closed
    // session had already delivered.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
    EXPECT_GT(got.size(), 0u);
    EXPECT_LE(got.size(), static_cast<size_t>(accepted.load()) * kMessage);
    EXPECT_TRUE(got == Pattern(0, got.size())) << limit;
    CloseClient(fd);
  }
}

TEST_F(IocpSockTest, ManySmallSendsHoldAFewOperationRecordsNotOnePerSend) {
  // A client that reads nothing, sent small answers until its backlog closes it:
  // what waits, waits in its chunks.
  std::atomic<int> mostRecords{0};
  std::atomic<int> sends{0};
  int recordsAtOpen = 0;
  recorder_.onReceive = [&](EchoSession&, CIocpSock* sock, const std::string&) {
    const std::string answer(100, 'a');
    for (int i = 0; i < 1000000 && sock->Send(answer.data(), static_cast<int>(answer.size()), 1); ++i) {
      ++sends;
      // Peak number of operation records in use above the post-open baseline, updated after every
      // accepted 100-byte send.
      mostRecords = std::max(mostRecords.load(), static_cast<int>(_OVERLAPPEDIO::InUse()) - recordsAtOpen);
    }
    return 1;
  };
  const int fd = Client();
  ASSERT_TRUE(WaitFor([&] { return recorder_.opened.load() == 1; }));
  recordsAtOpen = static_cast<int>(_OVERLAPPEDIO::InUse());
  ASSERT_TRUE(SendAll(fd, "go"));
  ASSERT_TRUE(WaitFor([&] { return recorder_.closed.load() == 1; }, 20000));
  // More accepted sends than the record pool holds shows that records were not held one per send.
  EXPECT_GT(sends.load(), static_cast<int>(_OVERLAPPEDIO::kCapacity));
  EXPECT_LE(mostRecords.load(), CTcpSock::kQueuedSendsInFlight + CIocpSock::kSendChunkLimit);
}

TEST_F(IocpSockTest, AConnectionThatFindsNoReceiveChunkIsClosed) {
  // The five accepts already posted hold their chunks; then the pool runs dry.
  std::vector<_QUEUE_CHUNK*> taken;
  while (auto* chunk = new _QUEUE_CHUNK) taken.push_back(chunk);
  std::vector<int> served;
  // Each echo shows that a connection on an accept posted before the pool emptied still works.
  for (int i = 0; i < CIocpServerT<EchoSession>::kOutstandingAccepts; ++i) {
    served.push_back(Client());
    ASSERT_TRUE(SendAll(served.back(), "hi"));
    EXPECT_EQ(ReadExactly(served.back(), 2), "hi") << i;
  }
  // The next connection lands on an accept posted after the pool ran dry.
  const int starved = Client();
  SendAll(starved, "hi");
  // Only the end is checked; SendAll's result is ignored because this connection is expected to be
  // closed.
  EXPECT_TRUE(SeesEnd(starved));
  for (auto* chunk : taken) delete chunk;
}

TEST_F(IocpSockTest, RaiseErrorEndsTheConnectionOnce) {
  recorder_.onReceive = [](EchoSession&, CIocpSock* sock, const std::string&) {
    sock->RaiseError();
    sock->RaiseError();
    return 1;
  };
  const int fd = Client();
  ASSERT_TRUE(SendAll(fd, "bye"));
  EXPECT_TRUE(SeesEnd(fd));
  // The 50 ms pause gives a second close, had the second RaiseError caused one, time to show in
  // the count.
  ASSERT_TRUE(WaitFor([&] { return recorder_.closed.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(recorder_.closed.load(), 1);
}

TEST_F(IocpSockTest, AddressesOfAnAcceptedSocketAreItsLoopbackEnds) {
  const int fd = Client();
  ASSERT_TRUE(WaitFor([&] { return recorder_.opened.load() == 1; }));
  sockaddr_in mine{};
  socklen_t size = sizeof mine;
  // The client's own kernel-assigned port is what the accepted socket must report as its remote
  // port.
  getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &size);
  std::string text;
  uint16_t port = 0;
  CIocpSock* sock = recorder_.lastOpened.load()->GetSock();
  ASSERT_EQ(sock->GetRemoteAddress(text, port), 1);
  EXPECT_EQ(text, "127.0.0.1");
  EXPECT_EQ(port, ntohs(mine.sin_port));
  ASSERT_EQ(sock->GetLocalAddress(text, port), 1);
  EXPECT_EQ(port, port_);
}

}  // namespace
}  // namespace iocptest
