// Test support for the launcher engine: a hub started on an ephemeral loopback port
// in a temporary tree (request folder, Updater, settings), whose "running programs"
// and user sessions the test sets, and small blocking HTTP and WebSocket clients.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/launcher/net/IocpTestSupport.h"
#include "launcher/Communication.h"
#include "foundation/ProgramNames.h"
#include "launcher/handoff/RequestCipher.h"
#include "launcher/web/WebJob.h"
#include "launcher/web/WebEngineServer.h"
#include "platform/processes/SessionStarter.h"
#include "tests/platform/TempFolderEnv.h"

namespace launchertest {

using iocptest::Connect;
using iocptest::ReadExactly;
using iocptest::SeesEnd;
using iocptest::SendAll;
using iocptest::StaysQuiet;
using iocptest::WaitFor;

inline constexpr char kCipherKey[] = "TestKey123456";
inline constexpr char kAllowedOrigin[] = "http://pages.test";
// The users of the tests' pages and programs: run as root, the pages are nobody's, so
// the launcher acts for a user as it does at a desktop; otherwise our own.
inline constexpr uid_t kNobody = 65534;
inline constexpr uid_t kOtherUser = 12345;  // someone else at the same machine
inline uid_t PageUser() { return geteuid() == 0 ? kNobody : geteuid(); }

// The Referer an allowed page's JSONP call carries.
inline constexpr char kPageReferer[] = "Referer: http://pages.test/board/view.html\r\n";

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool WriteExecutable(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return chmod(path.c_str(), 0755) == 0;
}

// Reads on `fd` give up after `seconds` (Connect sets five).
inline void SetReadTimeout(int fd, int seconds) {
  timeval limit{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

// True when the connection ends within `ms` without a byte of answer.
inline bool EndsUnanswered(int fd, int ms = 5000) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) != 1) return false;
  char c = 0;
  return read(fd, &c, 1) <= 0;
}

// True when `path` still does not exist after `ms`.
inline bool NeverAppears(const std::string& path, int ms = 300) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return access(path.c_str(), F_OK) != 0;
}

// Programs the test says are running, each as a user.
class FakePrograms {
 public:
  void Run(const std::string& name, uid_t uid = PageUser()) {
    std::lock_guard<std::mutex> guard(mutex_);
    running_[name] = uid;
  }
  void End(const std::string& name) {
    std::lock_guard<std::mutex> guard(mutex_);
    running_.erase(name);
  }
  bool RunsAs(const std::string& name, uid_t uid) {
    std::lock_guard<std::mutex> guard(mutex_);
    ++looks_[name];
    const auto found = running_.find(name);
    return found != running_.end() && found->second == uid;
  }
  int Looks(const std::string& name) {
    std::lock_guard<std::mutex> guard(mutex_);
    return looks_[name];
  }

 private:
  std::mutex mutex_;
  std::map<std::string, uid_t> running_;
  std::map<std::string, int> looks_;
};

// Active user sessions, one of nobody's to begin with (root only: otherwise programs
// start as ourselves).
class FakeSessions : public platform::SessionSource {
 public:
  FakeSessions() { Add(kNobody, kNobody); }
  void Add(uid_t uid, gid_t gid) {
    platform::UserSession session;
    session.id = std::to_string(sessions_.size() + 7);
    session.uid = uid;
    session.gid = gid;
    session.active = true;
    session.sessionClass = "user";
    session.type = "tty";
    sessions_.push_back(session);
  }
  std::optional<std::vector<platform::UserSession>> Sessions() override { return sessions_; }

 private:
  std::vector<platform::UserSession> sessions_;
};

// A temporary tree that users other than root can walk: the request folder, the
// Updater (a script that logs its arguments and its file's content) and its log.
class LauncherTree {
 public:
  LauncherTree() {
    chmod(env_.Root().c_str(), 0755);
    mkdir((env_.Root() + "/pf").c_str(), 0755);
    mkdir(LogFolder().c_str(), 0777);
    chmod(LogFolder().c_str(), 0777);
    WriteExecutable(UpdaterPath(),
                    "#!/bin/sh\n"
                    "{ echo \"$*\"; id -u; if [ -n \"$5\" ] && [ -r \"$5\" ]; then cat \"$5\" | tr -d '\\000'; echo; fi; "
                    "echo end; } >> " + UpdaterLog() + "\n");
  }
  const std::string& Root() const { return env_.Root(); }
  std::string RequestFolder() const { return Root() + "/requests"; }
  std::string UpdaterPath() const { return Root() + "/pf/updater"; }
  std::string LogFolder() const { return Root() + "/log"; }
  std::string UpdaterLog() const { return LogFolder() + "/updater.log"; }
  std::string RequestFile(const std::string& name) const { return RequestFolder() + "/" + name; }

  LauncherSettings Settings() const {
    LauncherSettings settings;
    settings.cipherKey = kCipherKey;
    settings.allowedOrigins = {kAllowedOrigin};
    settings.requestFolder = RequestFolder();
    settings.updaterPath = UpdaterPath();
    settings.mediaPlayerName = "vlc";
    settings.firstPort = 0;
    return settings;
  }

 private:
  testing_support::TempFolderEnv env_;
};

// ---------------------------------------------------------------------------
// HTTP over a blocking socket.

struct HttpResponse {
  std::string head;  // status line and header fields, without the blank line
  std::string body;
  bool complete = false;

  std::string StatusLine() const { return head.substr(0, head.find("\r\n")); }
  // A header field line such as "Connection: Keep-Alive".
  bool HasHeader(const std::string& line) const {
    const size_t at = head.find("\r\n" + line);
    return at != std::string::npos && (at + 2 + line.size() == head.size() || head.compare(at + 2 + line.size(), 2, "\r\n") == 0);
  }
};

// Up to and including the blank line, one byte at a time (nothing after it is taken).
inline std::string ReadHead(int fd) {
  std::string head;
  char c = 0;
  while (head.size() < 65536 && read(fd, &c, 1) == 1) {
    head.push_back(c);
    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) {
      head.resize(head.size() - 4);
      return head;
    }
  }
  return std::string();
}

inline HttpResponse ReadResponse(int fd) {
  HttpResponse response;
  response.head = ReadHead(fd);
  if (response.head.empty()) return response;
  const size_t length = response.head.find("Content-Length: ");
  if (length != std::string::npos) {
    const size_t n = std::stoul(response.head.substr(length + 16));
    response.body = ReadExactly(fd, n);
    response.complete = response.body.size() == n;
  } else if (response.head.find("Transfer-Encoding: chunked") != std::string::npos) {
    std::string rest;
    char c = 0;
    while (rest.size() < 65536 && read(fd, &c, 1) == 1) {
      rest.push_back(c);
      if (rest.size() >= 5 && rest.compare(rest.size() - 5, 5, "0\r\n\r\n") == 0) break;
    }
    response.body = rest;
    response.complete = true;
  } else {
    response.complete = true;
  }
  return response;
}

inline std::string GetRequest(uint16_t port, const std::string& target, const std::string& extraHeaders = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extraHeaders + "\r\n";
}

// ---------------------------------------------------------------------------
// WebSocket client frames.

struct Frame {
  int opcode = -1;
  std::string payload;
};

inline std::string MaskedFrame(int opcode, const std::string& payload) {
  std::string frame;
  frame.push_back(static_cast<char>(0x80 | opcode));
  const uint64_t n = payload.size();
  if (n <= 125) {
    frame.push_back(static_cast<char>(0x80 | n));
  } else if (n <= 0xFFFF) {
    frame.push_back(static_cast<char>(0x80 | 126));
    frame.push_back(static_cast<char>(n >> 8));
    frame.push_back(static_cast<char>(n & 0xFF));
  } else {
    frame.push_back(static_cast<char>(0x80 | 127));
    for (int i = 7; i >= 0; --i) frame.push_back(static_cast<char>(n >> (8 * i) & 0xFF));
  }
  const char key[4] = {0x12, 0x34, 0x56, 0x78};
  frame.append(key, 4);
  for (size_t i = 0; i < payload.size(); ++i) frame.push_back(static_cast<char>(payload[i] ^ key[i % 4]));
  return frame;
}

inline Frame ReadFrame(int fd) {
  Frame frame;
  const std::string head = ReadExactly(fd, 2);
  if (head.size() != 2) return frame;
  uint64_t n = static_cast<uint8_t>(head[1]) & 0x7F;
  if (n == 126 || n == 127) {
    const std::string ext = ReadExactly(fd, n == 126 ? 2 : 8);
    n = 0;
    for (const char c : ext) n = n << 8 | static_cast<uint8_t>(c);
  }
  frame.payload = ReadExactly(fd, static_cast<size_t>(n));
  if (frame.payload.size() == n) frame.opcode = static_cast<uint8_t>(head[0]) & 0x0F;
  return frame;
}

// A page's socket.io connection after the upgrade and the three opening frames.
struct Page {
  int fd = -1;
  HttpResponse upgrade;
  std::vector<Frame> opening;

  void Emit(const std::string& packet) const { SendAll(fd, MaskedFrame(1, packet)); }
  std::string NextText() const { return ReadFrame(fd).payload; }
};

inline std::string UpgradeRequest(uint16_t port, const std::string& origin, const std::string& key) {
  std::string headers = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                        "\r\nSec-WebSocket-Version: 13\r\n";
  if (!origin.empty()) headers += "Origin: " + origin + "\r\n";
  return GetRequest(port, "/socket.io/?EIO=3&transport=websocket", headers);
}

// ---------------------------------------------------------------------------

// A started hub in its own tree; clients opened through the helpers are closed.
class HubFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartHub()); }
  void TearDown() override {
    if (hub_) hub_->Close();
    for (int fd : clients_) close(fd);
  }

  virtual uint32_t PauseMs() const { return 20; }
  virtual uint32_t HttpIdleMs() const { return WebConnectionLimits::kHttpIdleMs; }

  bool StartHub() {
    CCommunication::Options options;
    options.sessions = &sessions_;
    options.finder = [this](const std::string& name, uid_t uid) { return programs_.RunsAs(name, uid); };
    options.pauseMs = PauseMs();
    options.connectionLimits.httpIdleMs = HttpIdleMs();
    options.printIdentity = false;
    hub_ = std::make_unique<CCommunication>(tree_.Settings(), options);
    if (!hub_->Init()) return false;
    port_ = hub_->ListenPort();
    return port_ != 0;
  }

  // A connection of `owner`'s program (run as root; otherwise always ours).
  int Client(uid_t owner = PageUser()) {
    const int fd = Connect(port_, owner);
    if (fd >= 0) clients_.push_back(fd);
    return fd;
  }

  HttpResponse Get(const std::string& target, const std::string& headers = "") {
    const int fd = Client();
    SendAll(fd, GetRequest(port_, target, headers));
    return ReadResponse(fd);
  }

  Page OpenPage(const std::string& origin = kAllowedOrigin) {
    Page page;
    page.fd = Client();
    SendAll(page.fd, UpgradeRequest(port_, origin, "dGhlIHNhbXBsZSBub25jZQ=="));
    page.upgrade = ReadResponse(page.fd);
    if (page.upgrade.StatusLine() == "HTTP/1.1 101 Switching Protocols") {
      for (int i = 0; i < 3; ++i) page.opening.push_back(ReadFrame(page.fd));
    }
    return page;
  }

  // The JSON data of a start request with this plain request inside.
  static std::string StartData(const std::string& plain, RequestTransport transport) {
    return "{\"servicecode\":1,\"e_data\":\"" + EncipherRequest(plain, transport, kCipherKey) + "\"}";
  }

  LauncherTree tree_;
  FakePrograms programs_;
  FakeSessions sessions_;
  std::unique_ptr<CCommunication> hub_;
  uint16_t port_ = 0;
  std::vector<int> clients_;
};

}  // namespace launchertest
