#include "launcher/net/IocpSock.h"

#include "tests/launcher/net/IocpTestSupport.h"
#include "launcher/net/TcpSock.h"

namespace iocptest {
namespace {

using IocpSockTest = ServiceFixture;

// Byte `i` of the test stream: a pattern that shows a dropped, repeated or
// overwritten stretch.
char PatternByte(size_t i) { return static_cast<char>((i / 4096) * 31 + i % 251); }

std::string Pattern(size_t from, size_t length) {
  std::string out(length, '\0');
  for (size_t i = 0; i < length; ++i) out[i] = PatternByte(from + i);
  return out;
}

TEST_F(IocpSockTest, QueuedSendsArriveInOrderAcrossChunks) {
  constexpr size_t kMessage = 700 * 1024;  // the second does not fit beside the first
  recorder_.onReceive = [](EchoSession&, CIocpSock* sock, const std::string&) {
    for (size_t i = 0; i < 3; ++i) {
      const std::string part = Pattern(i * kMessage, kMessage);
      if (!sock->Send(part.data(), static_cast<int>(part.size()), i == 2 ? 1 : 0)) return 0;
    }
    return 1;
  };
  const int fd = Client();
  ASSERT_TRUE(SendAll(fd, "go"));
  const std::string got = ReadExactly(fd, 3 * kMessage);
  ASSERT_EQ(got.size(), 3 * kMessage);
  EXPECT_TRUE(got == Pattern(0, 3 * kMessage));
}

TEST_F(IocpSockTest, DirectAndQueuedSendsKeepTheirOrderAndReportDirectOnes) {
  static const std::string direct(300000, 'D');
  recorder_.onReceive = [](EchoSession&, CIocpSock* sock, const std::string&) {
    return sock->Send("head|", 5, 1) && sock->SendDirect(direct.data(), static_cast<int>(direct.size()), 77) &&
                   sock->Send("|tail", 5, 1)
               ? 1
               : 0;
  };
  const int fd = Client();
  ASSERT_TRUE(SendAll(fd, "go"));
  EXPECT_TRUE(ReadExactly(fd, 10 + direct.size()) == "head|" + direct + "|tail");
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> guard(recorder_.mutex);
    return !recorder_.directSends.empty();
  }));
  std::lock_guard<std::mutex> guard(recorder_.mutex);
  EXPECT_EQ(recorder_.directSends.front(), (std::pair<uint32_t, uint16_t>{direct.size(), 77}));
}

TEST_F(IocpSockTest, ASendThatFindsNoFreeChunkFailsAndClosesWithoutOverwritingQueuedBytes) {
  constexpr size_t kMessage = 1024 * 1024;
  std::atomic<int> accepted{0};
  std::atomic<bool> failed{false};
  // The client reads nothing, so sends pile up in chunks until none is left.
  recorder_.onReceive = [&](EchoSession&, CIocpSock* sock, const std::string&) {
    for (int i = 0; i < 1000; ++i) {
      const std::string block = Pattern(static_cast<size_t>(i) * kMessage, kMessage);
      if (!sock->Send(block.data(), static_cast<int>(kMessage), 1)) {
        failed = true;
        break;
      }
      ++accepted;
    }
    return 1;
  };
  const int fd = Client();
  ASSERT_TRUE(SendAll(fd, "flood"));
  ASSERT_TRUE(WaitFor([&] { return recorder_.closed.load() == 1; }, 20000));
  EXPECT_TRUE(failed.load());
  {
    std::lock_guard<std::mutex> guard(recorder_.mutex);
    EXPECT_EQ(recorder_.backlog, std::vector<int>{CTcpSock::kBacklogChunk});
  }
  // What reached the client is an intact prefix of what was accepted.
  std::string got;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
  EXPECT_GT(got.size(), 0u);
  EXPECT_LE(got.size(), static_cast<size_t>(accepted.load()) * kMessage);
  EXPECT_TRUE(got == Pattern(0, got.size()));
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
  ASSERT_TRUE(WaitFor([&] { return recorder_.closed.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(recorder_.closed.load(), 1);
}

TEST_F(IocpSockTest, AddressesOfAnAcceptedSocketAreItsLoopbackEnds) {
  const int fd = Client();
  ASSERT_TRUE(WaitFor([&] { return recorder_.opened.load() == 1; }));
  sockaddr_in mine{};
  socklen_t size = sizeof mine;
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
