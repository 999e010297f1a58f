// A download as a scripted FTP server plays it to the worker: the control dialogue
// up to RETR's 150, and the server's end of the data connection, which the test
// drives itself.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fixtures/LoopbackPorts.h"
#include "tests/fixtures/ScriptedFtpServer.h"
#include "tests/worker/WorkerTestSupport.h"

namespace worker_test {

using S = ScriptedFtpServer;
using Steps = std::vector<S::Step>;

inline std::string PasvNumbers(const std::string& host, uint16_t port) {
  return host + "," + std::to_string(port / 256) + "," + std::to_string(port % 256);
}

// The login with the storage account, TYPE answered, PASV not yet.
inline Steps LoginUpToPasv() {
  return {S::Send("220 ready\r\n"),        S::Expect(std::string("USER ") + kStorageUser),
          S::Send("331 Password\r\n"),     S::Expect(std::string("PASS ") + kStoragePassword),
          S::Send("230 Logged in\r\n"),    S::Expect("TYPE I"),
          S::Expect("PASV"),               S::Send("200 Binary\r\n")};
}

// The whole dialogue up to RETR's 150, then `after`.
inline Steps Dialogue(const std::string& pasv, const std::string& remote, Steps after) {
  Steps steps = LoginUpToPasv();
  for (auto step : {S::Send("227 Entering Passive Mode (" + pasv + ")\r\n"), S::Expect("REST 0"),
                    S::Send("350 Restarting at 0\r\n"), S::Expect("RETR " + remote), S::Send("150 Opening\r\n")}) {
    steps.push_back(step);
  }
  steps.insert(steps.end(), after.begin(), after.end());
  return steps;
}

// The server's word on a transfer whose bytes all went out.
inline const Steps kConfirmed = {S::Pause(200), S::Send("226 Transfer complete\r\n"), S::Expect("QUIT")};

// The server's end of the data connection.
class DataPeer {
 public:
  ~DataPeer() { Close(); }
  uint16_t Port() const { return listener_.Port(); }
  bool Accept() {
    fd_ = listener_.Accept(10000);
    return fd_ >= 0;
  }
  bool Send(const std::string& bytes) { return SendAll(fd_, bytes.data(), bytes.size()); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  LoopbackListener listener_;
  int fd_ = -1;
};

}  // namespace worker_test
