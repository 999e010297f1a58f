/*
 * Tests sockets whose Recv, Send, Accept and Connect return at once and report their outcome later
 * as a Completion on the CompletionPort they were associated with. Associate(socket, key) sets the
 * key that each completion carries. The fixture's listener sits on an ephemeral loopback port
 * under key 0. AcceptPair posts an Accept, connects a plain blocking client, takes the accept
 * completion and only then associates the accepted socket under its own key. Closing a socket
 * aborts its pending operations before Close returns, and posts on a closed or unassociated socket
 * fail without a completion.
 */
#include "platform/ports/OverlappedSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/ports/CompletionPort.h"

namespace {

using platform::Completion;
using platform::CompletionPort;
using platform::Overlapped;
using platform::OverlappedSocket;
using platform::TakeResult;

using platform::LoopbackAddress;

// A plain blocking client whose reads give up after five seconds.
int ConnectPlain(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{5, 0};
  // Five-second limits make a stuck read or write fail instead of hanging the test.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const sockaddr_in a = LoopbackAddress(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool ReadExactly(int fd, char* out, size_t n) {
  while (n > 0) {
    const ssize_t got = read(fd, out, n);
    // Both 0 (the peer's end) and -1 (an error or the receive timeout) stop the read as a failure.
    if (got <= 0) return false;
    out += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// A port with an associated listener on an ephemeral loopback port (key 0), and a
// way to get an accepted, associated socket together with its plain peer.
class OverlappedSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(port_.IsOpen());
    ASSERT_EQ(listener_.Open(), 0);
    // Port 0 lets the system choose a free port, which LocalAddress then reads back.
    ASSERT_EQ(listener_.Bind(LoopbackAddress(0)), 0);
    ASSERT_EQ(listener_.Listen(64), 0);
    sockaddr_in bound{};
    ASSERT_EQ(listener_.LocalAddress(bound), 0);
    listenPort_ = ntohs(bound.sin_port);
    // Key 0 is the listener's, so accept completions carry key 0.
    ASSERT_EQ(port_.Associate(listener_, 0), 0);
  }
  void TearDown() override {
    for (int fd : peers_) close(fd);
  }

  // Takes one completion within five seconds.
  Completion Next() {
    Completion c;
    // EXPECT rather than ASSERT, so that on a timeout the default Completion is returned and the
    // caller's checks fail.
    EXPECT_EQ(port_.Take(c, 5000), TakeResult::kCompletion);
    return c;
  }

  // Accepts one connection into `into` (associated under `key`); returns the peer.
  int AcceptPair(OverlappedSocket& into, uintptr_t key) {
    // ov is local to this call, and its completion is taken by Next before the call returns.
    Overlapped ov;
    EXPECT_EQ(into.Open(), 0);
    // The Accept is posted before the client connects.
    EXPECT_EQ(listener_.Accept(&ov, into), 0);
    const int peer = ConnectPlain(listenPort_);
    EXPECT_GE(peer, 0);
    peers_.push_back(peer);
    const Completion c = Next();
    EXPECT_EQ(c.overlapped, &ov);
    EXPECT_EQ(c.key, 0u);
    EXPECT_EQ(c.error, 0);
    // The key is set only after the accept completes, so later completions on this socket carry
    // key instead of 0.
    EXPECT_EQ(port_.Associate(into, key), 0);
    return peer;
  }

  CompletionPort port_;
  OverlappedSocket listener_;
  uint16_t listenPort_ = 0;
  std::vector<int> peers_;
};

TEST_F(OverlappedSocketTest, ReceiveCompletesWithWhatArrivedAndWithZeroBytesAtThePeersEnd) {
  OverlappedSocket s;
  const int peer = AcceptPair(s, 7);
  char buffer[64] = {};
  Overlapped ov;
  // The receive is posted before any data arrives.
  ASSERT_EQ(s.Recv(&ov, buffer, sizeof buffer), 0);
  ASSERT_EQ(write(peer, "hello", 5), 5);
  Completion c = Next();
  EXPECT_EQ(c.key, 7u);
  EXPECT_EQ(c.overlapped, &ov);
  // Completes with the 5 bytes that arrived, even though the buffer holds 64.
  EXPECT_EQ(c.bytes, 5u);
  EXPECT_EQ(c.error, 0);
  EXPECT_EQ(std::string(buffer, 5), "hello");

  ASSERT_EQ(s.Recv(&ov, buffer, sizeof buffer), 0);
  // Half-closing the peer ends the stream, so the pending receive completes with 0 bytes and no
  // error.
  shutdown(peer, SHUT_WR);
  c = Next();
  EXPECT_EQ(c.bytes, 0u);
  EXPECT_EQ(c.error, 0);
}

TEST_F(OverlappedSocketTest, AReceivePostedAfterAShortOneTakesBytesThatArrivedInBetween) {
  OverlappedSocket s;
  const int peer = AcceptPair(s, 5);
  ASSERT_EQ(write(peer, "ab", 2), 2);
  char buffer[64] = {};
  Overlapped ov;
  ASSERT_EQ(s.Recv(&ov, buffer, sizeof buffer), 0);
  ASSERT_EQ(Next().bytes, 2u);  // 2 of 64: the socket was left empty
  // These bytes are in the socket before the next receive is posted.
  ASSERT_EQ(write(peer, "cd", 2), 2);
  // Lets "cd" settle in the socket before the next receive is posted.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(s.Recv(&ov, buffer, sizeof buffer), 0);
  const Completion c = Next();
  EXPECT_EQ(c.overlapped, &ov);
  EXPECT_EQ(c.bytes, 2u);
  EXPECT_EQ(std::string(buffer, 2), "cd");
}

TEST_F(OverlappedSocketTest, SendsCompleteInPostingOrderWithAllTheirBytes) {
  OverlappedSocket s;
  const int peer = AcceptPair(s, 1);
  constexpr int kSends = 24;
  constexpr size_t kSize = 512 * 1024;  // 12 MiB in all: more than the socket buffers hold
  std::vector<std::vector<char>> data(kSends);
  std::vector<Overlapped> ovs(kSends);
  for (int i = 0; i < kSends; ++i) {
    data[i].assign(kSize, static_cast<char>('a' + i));
    // All 24 sends are posted before anyone reads, so most of them stay pending.
    ASSERT_EQ(s.Send(&ovs[i], data[i].data(), kSize), 0);
  }
  std::vector<char> received(kSends * kSize);
  // Drains all 12 MiB, so every send can finish.
  std::thread reader([&] { EXPECT_TRUE(ReadExactly(peer, received.data(), received.size())); });
  for (int i = 0; i < kSends; ++i) {
    const Completion c = Next();
    // Completions must come back in posting order, each with its full 512 KiB.
    EXPECT_EQ(c.overlapped, &ovs[i]) << i;
    EXPECT_EQ(c.bytes, kSize);
    EXPECT_EQ(c.error, 0);
  }
  reader.join();
  for (int i = 0; i < kSends; ++i) {
    // Each 512 KiB block on the wire must hold its own send's letter.
    ASSERT_EQ(std::memcmp(received.data() + i * kSize, data[i].data(), kSize), 0) << i;
  }
}

TEST_F(OverlappedSocketTest, ASendOnAnIdleSocketIsWrittenByThePostingThread) {
  OverlappedSocket s;
  const int peer = AcceptPair(s, 4);
  Overlapped ov;
  ASSERT_EQ(s.Send(&ov, "3", 1), 0);
  // Written before Send returned: no reactor thread stands between post and wire.
  EXPECT_EQ(port_.QueuedCount(), 1u);
  const Completion c = Next();
  EXPECT_EQ(c.overlapped, &ov);
  EXPECT_EQ(c.bytes, 1u);
  char got = 0;
  ASSERT_TRUE(ReadExactly(peer, &got, 1));
  EXPECT_EQ(got, '3');
}

TEST_F(OverlappedSocketTest, SendsPostedFromSeveralThreadsKeepEachThreadsOrder) {
  OverlappedSocket s;
  const int peer = AcceptPair(s, 8);
  constexpr int kThreads = 4;
  constexpr int kSends = 2000;
  constexpr size_t kRecord = 8;  // thread digit, '-', five-digit sequence, '\n'
  std::vector<std::vector<std::string>> texts(kThreads, std::vector<std::string>(kSends));
  std::vector<std::vector<Overlapped>> ovs(kThreads, std::vector<Overlapped>(kSends));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kSends; ++i) {
      char text[16];
      // For example, thread 2's send 7 is "2-00007\n".
      std::snprintf(text, sizeof text, "%d-%05d\n", t, i);
      texts[t][i] = text;
    }
  }
  std::vector<char> received(kThreads * kSends * kRecord);
  std::thread reader([&] { EXPECT_TRUE(ReadExactly(peer, received.data(), received.size())); });
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      // Sends from the four threads interleave on one socket.
      for (int i = 0; i < kSends; ++i) ASSERT_EQ(s.Send(&ovs[t][i], texts[t][i].data(), kRecord), 0);
    });
  }
  for (auto& sender : senders) sender.join();
  std::vector<int> nextCompletion(kThreads, 0);
  for (int n = 0; n < kThreads * kSends; ++n) {
    const Completion c = Next();
    ASSERT_NE(c.overlapped, nullptr);
    ASSERT_EQ(c.error, 0);
    int t = 0;
    while (t < kThreads && !(c.overlapped >= &ovs[t].front() && c.overlapped <= &ovs[t].back())) ++t;
    ASSERT_LT(t, kThreads);
    // Within one thread, completions must come back in that thread's posting order.
    EXPECT_EQ(c.overlapped, &ovs[t][nextCompletion[t]]) << "thread " << t;
    ++nextCompletion[t];
  }
  reader.join();
  // No record torn or reordered against its own thread's earlier ones.
  std::vector<int> nextOnWire(kThreads, 0);
  // The wire is read 8 bytes at a time. Each record must be whole and must be the next one from
  // its thread.
  for (size_t at = 0; at < received.size(); at += kRecord) {
    const std::string record(received.data() + at, kRecord);
    const int t = record[0] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << record;
    ASSERT_EQ(record, texts[t][nextOnWire[t]]);
    ++nextOnWire[t];
  }
}

TEST_F(OverlappedSocketTest, CloseWhileAnotherThreadIsSendingAbortsOrCompletesEverySend) {
  OverlappedSocket s;
  const int peer = AcceptPair(s, 6);
  constexpr size_t kSize = 64 * 1024;
  constexpr int kMaxSends = 4096;
  std::vector<char> payload(kSize, 'z');
  std::vector<Overlapped> ovs(kMaxSends);
  std::atomic<int> posted{0};
  std::atomic<bool> stopReading{false};
  // A slow reader keeps the sender alternating between writing at once and queueing.
  std::thread reader([&] {
    std::vector<char> sink(kSize);
    while (!stopReading.load()) {
      pollfd entry{peer, POLLIN, 0};
      // A read of 0 or less ends the reader.
      if (poll(&entry, 1, 10) == 1 && read(peer, sink.data(), sink.size()) <= 0) return;
    }
  });
  std::thread sender([&] {
    for (int i = 0; i < kMaxSends; ++i) {
      // Once Close has run, Send fails and the sender stops. posted counts only the sends that
      // were accepted.
      if (s.Send(&ovs[i], payload.data(), kSize) != 0) return;
      posted.fetch_add(1);
    }
  });
  while (posted.load() < 64) std::this_thread::yield();
  s.Close();
  sender.join();
  stopReading.store(true);
  reader.join();
  // Each taken send has exactly one completion, all queued by the time Close returned
  // or its post failed.
  int total = 0;
  Completion c;
  // A zero wait drains what is queued without blocking.
  while (port_.Take(c, 0) == TakeResult::kCompletion) {
    ++total;
    EXPECT_TRUE(c.error == 0 || c.error == platform::kOperationAborted) << c.error;
  }
  // Exactly one completion for each accepted send, either written or aborted.
  EXPECT_EQ(total, posted.load());
  // After Close, Send fails with EBADF.
  EXPECT_EQ(s.Send(&ovs[0], payload.data(), kSize), EBADF);
}

TEST_F(OverlappedSocketTest, CloseCompletesPendingOperationsAsAbortedBeforeItReturns) {
  OverlappedSocket s;
  const int peer = AcceptPair(s, 3);
  // The peer reads nothing, so most of 64 MiB of sends stay pending.
  constexpr int kSends = 16;
  constexpr size_t kSize = 4 * 1024 * 1024;
  std::vector<char> payload(kSize, 'x');
  std::vector<Overlapped> sends(kSends);
  for (auto& ov : sends) ASSERT_EQ(s.Send(&ov, payload.data(), kSize), 0);
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  Overlapped recv;
  // A receive that is still pending when Close runs.
  ASSERT_EQ(s.Recv(&recv, buffer, sizeof buffer), 0);

  s.Close();
  // Every operation has its completion queued by now: none is waited for.
  int aborted = 0;
  int total = 0;
  Completion c;
  while (port_.Take(c, 0) == TakeResult::kCompletion) {
    ++total;
    if (c.error == platform::kOperationAborted) ++aborted;
  }
  // 16 sends plus the 1 receive.
  EXPECT_EQ(total, kSends + 1);
  // At least the receive and one send that the buffers could not hold.
  EXPECT_GE(aborted, 2);
  // The Overlapped itself records the aborted status.
  EXPECT_EQ(recv.status, platform::kOperationAborted);

  // Data arriving after the close never reaches the buffer.
  (void)!write(peer, "late", 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The buffer still holds its '#' fill.
  EXPECT_EQ(std::string(buffer, 4), "####");
  // After Close, Recv fails with EBADF.
  EXPECT_EQ(s.Recv(&recv, buffer, sizeof buffer), EBADF);
}

TEST_F(OverlappedSocketTest, ClosingTheTargetOfAPendingAcceptAbortsIt) {
  OverlappedSocket first;
  ASSERT_EQ(first.Open(), 0);
  Overlapped firstOv;
  ASSERT_EQ(listener_.Accept(&firstOv, first), 0);
  // The socket is closed while its accept is still waiting for a connection.
  first.Close();
  Completion c = Next();
  EXPECT_EQ(c.overlapped, &firstOv);
  EXPECT_EQ(c.error, platform::kOperationAborted);

  // The next connection goes to the next accept, and the socket works.
  OverlappedSocket second;
  // The next connection must go to the new accept, not the aborted one.
  const int peer = AcceptPair(second, 9);
  Overlapped send;
  ASSERT_EQ(second.Send(&send, "pong", 4), 0);
  c = Next();
  EXPECT_EQ(c.key, 9u);
  EXPECT_EQ(c.bytes, 4u);
  char got[4];
  ASSERT_TRUE(ReadExactly(peer, got, 4));
  EXPECT_EQ(std::string(got, 4), "pong");
}

TEST_F(OverlappedSocketTest, ConnectCompletesAgainstAListenerAndFailsWhereNoneListens) {
  OverlappedSocket client;
  ASSERT_EQ(client.Open(), 0);
  // Associated before Connect, so the connect's completion carries key 5.
  ASSERT_EQ(port_.Associate(client, 5), 0);
  Overlapped ov;
  ASSERT_EQ(client.Connect(&ov, LoopbackAddress(listenPort_)), 0);
  Completion c = Next();
  EXPECT_EQ(c.key, 5u);
  EXPECT_EQ(c.error, 0);

  // A port that is bound but not listened on: refused, at once or through the completion.
  const int bound = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = LoopbackAddress(0);
  socklen_t size = sizeof a;
  // Bound but never listened on, so connections to it are refused.
  ASSERT_EQ(bind(bound, reinterpret_cast<sockaddr*>(&a), size), 0);
  // Reads the port the system assigned into a.
  getsockname(bound, reinterpret_cast<sockaddr*>(&a), &size);
  OverlappedSocket refused;
  ASSERT_EQ(refused.Open(), 0);
  ASSERT_EQ(port_.Associate(refused, 6), 0);
  const int posted = refused.Connect(&ov, a);
  // 0 means the refusal arrives as a completion; otherwise Connect returned the error directly.
  if (posted == 0) {
    c = Next();
    EXPECT_EQ(c.key, 6u);
    EXPECT_EQ(c.error, ECONNREFUSED);
  } else {
    EXPECT_EQ(posted, ECONNREFUSED);
  }
  close(bound);
}

TEST_F(OverlappedSocketTest, APeerResetFailsThePendingReceive) {
  OverlappedSocket s;
  const int peer = AcceptPair(s, 2);
  char buffer[8];
  Overlapped ov;
  ASSERT_EQ(s.Recv(&ov, buffer, sizeof buffer), 0);
  const linger abortive{1, 0};
  // A zero linger makes close send a reset instead of a normal end.
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  close(peer);
  // Emptied so TearDown does not close this number again after it may have been reused.
  peers_.clear();
  const Completion c = Next();
  EXPECT_EQ(c.overlapped, &ov);
  EXPECT_EQ(c.error, ECONNRESET);
}

TEST_F(OverlappedSocketTest, PostsOnAClosedOrUnassociatedSocketFailWithoutACompletion) {
  OverlappedSocket unassociated;
  ASSERT_EQ(unassociated.Open(), 0);
  OverlappedSocket closed;
  ASSERT_EQ(closed.Open(), 0);
  closed.Close();
  char buffer[4];
  Overlapped ov;
  const struct {
    const char* name;
    OverlappedSocket* socket;
    int error;
  } cases[] = {{"unassociated", &unassociated, EINVAL}, {"closed", &closed, EBADF}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.socket->Recv(&ov, buffer, sizeof buffer), c.error) << c.name;
    EXPECT_EQ(c.socket->Send(&ov, buffer, sizeof buffer), c.error) << c.name;
    EXPECT_EQ(c.socket->Connect(&ov, LoopbackAddress(listenPort_)), c.error) << c.name;
  }
  // Accepting into a closed socket, and associating one, fail with EBADF.
  EXPECT_EQ(listener_.Accept(&ov, closed), EBADF);
  EXPECT_EQ(port_.Associate(closed, 1), EBADF);
  Completion c;
  // No completion was queued by any of the failed posts.
  EXPECT_EQ(port_.Take(c, 20), TakeResult::kTimeout);
}

}  // namespace
