// Real peers for the stream relay's tests: nginx processes (daemon off, one process
// each, under their own prefix) in the roles of the seed server, the tracker, the
// CDN host and the stream peers; programs run as players (curl, ffprobe); the test
// media; and a hub started with the relay's settings pointing at those peers.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/stream/BlockQueue.h"
#include "tests/fixtures/LoopbackPorts.h"
#include "tests/launcher/LauncherTestSupport.h"

namespace streamtest {

using launchertest::ReadFile;

inline constexpr char kPeerUser[] = "peer";
inline constexpr char kPeerPassword[] = "pw4peer";
inline constexpr char kSeedUser[] = "seeder";
inline constexpr char kSeedPassword[] = "pw4seeds";

// A port nothing listens on right now (bound to 0 and let go).
inline uint16_t FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = platform::LoopbackAddress(0);
  socklen_t size = sizeof address;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// Waits up to `ms` for the child to end; its exit status, or -1 (then it is killed).
inline int WaitForChild(pid_t pid, int ms) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd entry{pidfd, POLLIN, 0};
    const int ready = poll(&entry, 1, ms);
    close(pidfd);
    if (ready != 1) kill(pid, SIGKILL);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts a program (no shell) with its standard output in `outputPath` (or nowhere).
// Everything is made before the fork: the child of a threaded test may allocate
// nothing (another thread may have held the allocator's lock at the fork).
inline pid_t SpawnProgram(const std::vector<std::string>& argv, const std::string& outputPath) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int out = open(outputPath.empty() ? "/dev/null" : outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t pid = fork();
  if (pid == 0) {
    // A test that dies leaves no peer or player behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(null, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (out >= 0) close(out);
  if (null >= 0) close(null);
  return pid;
}

// Runs it to its end: its exit status, or -1 when it did not end within `ms`.
inline int RunProgram(const std::vector<std::string>& argv, const std::string& outputPath, int ms = 60000) {
  return WaitForChild(SpawnProgram(argv, outputPath), ms);
}

// A loopback port whose connects never complete: an UnansweredPort whose accept
// queue is surely full, since one more connect of ours waits in it (on a busy
// machine the fillers may not have taken every place in time).
class NeverAcceptingPort {
 public:
  NeverAcceptingPort() : probe_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    const sockaddr_in address = platform::LoopbackAddress(unanswered_.Port());
    connect(probe_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    pollfd entry{probe_, POLLOUT, 0};
    poll(&entry, 1, 500);
  }
  ~NeverAcceptingPort() { close(probe_); }
  NeverAcceptingPort(const NeverAcceptingPort&) = delete;
  NeverAcceptingPort& operator=(const NeverAcceptingPort&) = delete;
  uint16_t Port() const { return unanswered_.Port(); }

 private:
  UnansweredPort unanswered_;
  int probe_;
};

// One nginx process serving the server blocks built for the ports it is given.
class NginxProcess {
 public:
  using ServerBlocks = std::function<std::string(const std::vector<uint16_t>& ports)>;

  NginxProcess(const std::string& prefix, int portCount, const ServerBlocks& servers) : prefix_(prefix) {
    mkdir(prefix_.c_str(), 0755);
    mkdir((prefix_ + "/tmp").c_str(), 0755);
    // A port taken by someone else between our look and nginx's bind: new ports.
    for (int attempt = 0; attempt < 3 && !Running(); ++attempt) {
      ports_.clear();
      for (int i = 0; i < portCount; ++i) ports_.push_back(FreeLoopbackPort());
      WriteConfig(servers(ports_));
      Start();
    }
  }
  ~NginxProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    WaitForChild(pid_, 5000);
  }
  NginxProcess(const NginxProcess&) = delete;
  NginxProcess& operator=(const NginxProcess&) = delete;

  bool Running() const { return pid_ > 0; }
  uint16_t Port(size_t i = 0) const { return ports_.at(i); }
  const std::vector<uint16_t>& Ports() const { return ports_; }
  pid_t Pid() const { return pid_; }
  void Pause() { kill(pid_, SIGSTOP); }
  void Resume() { kill(pid_, SIGCONT); }

  // One line per request it finished: "<port> <status> "<range>" <bytes sent> <seconds>".
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::istringstream log(ReadFile(prefix_ + "/access.log"));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }
  // Bytes the process has written to its sockets and files so far.
  uint64_t BytesWritten() const {
    std::istringstream io(ReadFile("/proc/" + std::to_string(pid_) + "/io"));
    for (std::string name, value; io >> name >> value;) {
      if (name == "wchar:") return std::stoull(value);
    }
    return 0;
  }

 private:
  void WriteConfig(const std::string& servers) const {
    std::ofstream(prefix_ + "/nginx.conf")
        << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        << "error_log " << prefix_ << "/error.log;\npid " << prefix_ << "/nginx.pid;\n"
        << "events { worker_connections 512; }\n"
        << "http {\n"
        << "  log_format relay '$server_port $status \"$http_range\" $body_bytes_sent $request_time';\n"
        << "  access_log " << prefix_ << "/access.log relay;\n"
        << "  client_body_temp_path " << prefix_ << "/tmp/body;\n  proxy_temp_path " << prefix_ << "/tmp/proxy;\n"
        << "  fastcgi_temp_path " << prefix_ << "/tmp/fastcgi;\n  uwsgi_temp_path " << prefix_ << "/tmp/uwsgi;\n"
        << "  scgi_temp_path " << prefix_ << "/tmp/scgi;\n"
        << servers << "}\n";
  }
  void Start() {
    pid_ = SpawnProgram({"nginx", "-p", prefix_, "-e", prefix_ + "/error.log", "-c", prefix_ + "/nginx.conf"}, "");
    // Ready once every port answers; gone when it could not bind.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (uint16_t port : ports_) {
      for (;;) {
        const int fd = iocptest::Connect(port);
        if (fd >= 0) {
          close(fd);
          break;
        }
        if (waitpid(pid_, nullptr, WNOHANG) == pid_ || std::chrono::steady_clock::now() > until) {
          kill(pid_, SIGKILL);
          waitpid(pid_, nullptr, WNOHANG);
          pid_ = -1;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }

  std::string prefix_;
  std::vector<uint16_t> ports_;
  pid_t pid_ = -1;
};

inline std::string Listen(uint16_t port) { return "    listen 127.0.0.1:" + std::to_string(port) + ";\n"; }

inline std::string BasicAuth(const std::string& usersFile) {
  return "      auth_basic \"relay\";\n      auth_basic_user_file " + usersFile + ";\n";
}

// A stream peer: /_httpstream.mp4 is `media`, behind Basic authorization, with ranges.
inline std::string PeerServer(uint16_t port, const std::string& media, const std::string& usersFile,
                              const std::string& limitRate = "") {
  return "  server {\n" + Listen(port) + "    location = /_httpstream.mp4 {\n" + BasicAuth(usersFile) +
         "      alias " + media + ";\n" + (limitRate.empty() ? "" : "      limit_rate " + limitRate + ";\n") +
         "    }\n  }\n";
}

// The seed server: /QuenbySeeds/<name>/download is the file <name> of `folder`.
inline std::string SeedServer(uint16_t port, const std::string& folder, const std::string& usersFile) {
  return "  server {\n" + Listen(port) + "    location ~ ^/QuenbySeeds/([^/]+)/download$ {\n" + BasicAuth(usersFile) +
         "      alias " + folder + "/$1;\n    }\n  }\n";
}

// A tracker or CDN host: `path`?info_hash=<hash> is <hash>.json of `folder`.
inline std::string PeerListServer(uint16_t port, const std::string& path, const std::string& folder) {
  return "  server {\n" + Listen(port) + "    location = " + path + " {\n      root " + folder +
         ";\n      default_type application/json;\n      try_files /$arg_info_hash.json =404;\n    }\n  }\n";
}

// `size` bytes of 8-byte words, each holding its own offset, with "\r\n\r\n" written
// at the start of every block after the first (a header's end inside a body).
inline void WriteOffsetMedia(const std::string& path, int64_t size) {
  std::string bytes(static_cast<size_t>(size), '\0');
  for (int64_t at = 0; at < size; at += 8) {
    const uint64_t word = static_cast<uint64_t>(at);
    std::memcpy(bytes.data() + at, &word, static_cast<size_t>(std::min<int64_t>(8, size - at)));
  }
  for (int64_t block = BLOCK_SIZE; block + 4 <= size; block += BLOCK_SIZE) {
    std::memcpy(bytes.data() + block, "\r\n\r\n", 4);
  }
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string Bencoded(const std::string& bytes) { return std::to_string(bytes.size()) + ":" + bytes; }

// The fields of one access log line of the relay format.
struct PeerRequest {
  uint16_t port = 0;
  int status = 0;
  std::string range;
  int64_t bytes = 0;
  double seconds = 0;
};

inline std::vector<PeerRequest> Requests(const NginxProcess& nginx) {
  std::vector<PeerRequest> requests;
  for (const std::string& line : nginx.LogLines()) {
    PeerRequest r;
    std::istringstream in(line);
    in >> r.port >> r.status >> std::quoted(r.range) >> r.bytes >> r.seconds;
    requests.push_back(r);
  }
  return requests;
}

}  // namespace streamtest
