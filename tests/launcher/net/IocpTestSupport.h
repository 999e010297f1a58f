// A test service on the completion-port layer: sessions that record what happens
// to them and, unless a test says otherwise, echo what they receive; a fixture
// that listens on an ephemeral loopback port; and a plain blocking client.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/net/IocpServer.h"
#include "launcher/net/IocpSock.h"
#include "launcher/net/TcpSessionPeer.h"

namespace iocptest {

class EchoSession;

// What the sessions of one test saw; the test sets how they answer.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> events;    // in order: "open", "message", "close", ...
  std::vector<std::string> messages;  // each framed message as received
  std::map<uint32_t, int> ticks;      // serial -> OnTick calls
  std::vector<std::pair<uint32_t, uint16_t>> directSends;  // bytes, value
  std::vector<int> backlog;           // OnSendBacklog indexes
  std::vector<std::string> logs;
  std::atomic<int> opened{0};
  std::atomic<int> closed{0};
  std::atomic<EchoSession*> lastOpened{nullptr};
  std::atomic<uint32_t> lastSerial{0};
  int framing = FRAMING_RAW;
  // Answers one message; the default echoes it.
  std::function<int(EchoSession&, CIocpSock*, const std::string&)> onReceive;
  std::function<int(EchoSession&)> onTick;
  std::function<void()> onPrepareOpen;

  void Note(const std::string& event) {
    std::lock_guard<std::mutex> guard(mutex);
    events.push_back(event);
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> guard(mutex);
    return events;
  }
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> guard(mutex);
    return messages;
  }
};

inline Recorder* g_recorder = nullptr;

class EchoSession : public CTCPSessionPeer {
 public:
  explicit EchoSession(CIocpService& service) : CTCPSessionPeer(service) {
    if (g_recorder) GetSock()->SetFramingKind(g_recorder->framing);
  }
  ~EchoSession() override {
    if (g_recorder) g_recorder->Note("destroyed " + std::to_string(Serial()));
  }

  void OnConnect(int ok, _OVERLAPPEDIO*) override {
    if (g_recorder) g_recorder->Note("connect " + std::to_string(ok));
  }
  void PrepareOpen() override {
    if (g_recorder && g_recorder->onPrepareOpen) g_recorder->onPrepareOpen();
  }
  void OnOpen(intptr_t) override {
    if (!g_recorder) return;
    g_recorder->lastSerial = Serial();
    g_recorder->lastOpened = this;
    g_recorder->Note("open");
    ++g_recorder->opened;
  }
  void OnClose() override {
    if (!g_recorder) return;
    g_recorder->Note("close " + std::to_string(Serial()));
    ++g_recorder->closed;
  }
  int OnReceive(CIocpSock* sock, char* data, int length, int, int) override {
    const std::string message(data, static_cast<size_t>(length));
    if (!g_recorder) return 1;
    {
      std::lock_guard<std::mutex> guard(g_recorder->mutex);
      g_recorder->messages.push_back(message);
    }
    if (g_recorder->onReceive) return g_recorder->onReceive(*this, sock, message);
    return sock->Send(data, length, 1);
  }
  void OnSendComplete(CIocpSock*, char*, uint32_t bytes, sockaddr_in*, uint32_t, uint16_t value, uint32_t) override {
    if (!g_recorder) return;
    std::lock_guard<std::mutex> guard(g_recorder->mutex);
    g_recorder->directSends.emplace_back(bytes, value);
  }
  void OnSendBacklog(int index) override {
    if (!g_recorder) return;
    std::lock_guard<std::mutex> guard(g_recorder->mutex);
    g_recorder->backlog.push_back(index);
  }
  int OnTick() override {
    if (!g_recorder) return 1;
    {
      std::lock_guard<std::mutex> guard(g_recorder->mutex);
      ++g_recorder->ticks[Serial()];
    }
    return g_recorder->onTick ? g_recorder->onTick(*this) : 1;
  }

  int touched = 0;  // written by callbacks that must still find their session alive
};
static_assert(sizeof(EchoSession) <= kSessionSlotSize);

class TestServer : public CIocpServerT<EchoSession> {
 public:
  ~TestServer() override { Stop(); }
  void Log(const char* format, ...) override {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (!g_recorder) return;
    std::lock_guard<std::mutex> guard(g_recorder->mutex);
    g_recorder->logs.emplace_back(text);
  }
  using CIocpService::Port;
};

// Polls `done` every millisecond for up to `ms`.
inline bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A port bound on loopback and never listened on: connects to it are refused, and
// nobody else takes it while this lives.
class RefusedPort {
 public:
  RefusedPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a = platform::LoopbackAddress(0);
    socklen_t size = sizeof a;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), size);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
    address_ = a;
  }
  ~RefusedPort() { close(fd_); }
  const sockaddr_in& Address() const { return address_; }

 private:
  int fd_;
  sockaddr_in address_{};
};

// A plain blocking loopback client whose reads give up after five seconds. Run as
// root, `owner` makes the socket another user's, as that user's program would have
// made it (the kernel records the creating thread's file-system user).
inline int Connect(uint16_t port, std::optional<uid_t> owner = std::nullopt) {
  const bool switchOwner = owner && geteuid() == 0;
  if (switchOwner) setfsuid(*owner);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (switchOwner) setfsuid(0);
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const sockaddr_in a = platform::LoopbackAddress(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Exactly n bytes, or what came before the end / the time-out.
inline std::string ReadExactly(int fd, size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    const ssize_t r = read(fd, out.data() + got, n - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return out;
}

// True when the connection ended (end of stream or reset) within `ms`.
inline bool SeesEnd(int fd, int ms = 5000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const ssize_t r = read(fd, buffer, sizeof buffer);
    if (r <= 0) return true;
  }
  return false;
}

// True when nothing arrives within `ms`.
inline bool StaysQuiet(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 0;
}

// A started test service listening on an ephemeral loopback port with five
// accepts outstanding; clients opened through Client() are closed at the end.
class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    g_recorder = &recorder_;
    ASSERT_EQ(server_.Start("test", 1), 1);
    ASSERT_EQ(server_.Listen(0), 1);
    ASSERT_EQ(server_.StartAccepting(5), 1);
    port_ = server_.ListenPort();
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    server_.Stop();
    for (int fd : clients_) close(fd);
    g_recorder = nullptr;
  }
  int Client() {
    const int fd = Connect(port_);
    if (fd >= 0) clients_.push_back(fd);
    return fd;
  }
  void CloseClient(int fd) {
    std::erase(clients_, fd);
    close(fd);
  }

  Recorder recorder_;
  TestServer server_;
  uint16_t port_ = 0;
  std::vector<int> clients_;
};

}  // namespace iocptest
