// A second client-side process for the worker tests:
//   worker_peer send <window> job <file>|stop|quit
//       sends a job record (the file's bytes), a stop or a quit to a worker's window
//       from a process that is not the worker's parent; exits with the answer (0 or
//       1), 2 when no answer came.
//   worker_peer parent <worker> <pid file> <lifetime ms>
//       starts the worker as its own, writes the worker's pid once the hello came,
//       and ends after the lifetime without telling the worker.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/WorkerProtocol.h"
#include "platform/messages/Window.h"
#include "tests/worker/DownloadClientStandIn.h"

using namespace platform;

namespace {

int Send(WindowHandle window, const std::string& what, const char* file) {
  intptr_t answer = 0;
  bool answered = false;
  if (what == "job" && file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string record = bytes.str();
    const CopyData data{kCopyDataDownloadJob, AsBytes(record)};
    answered = SendMessageTimeout(window, kMessageCopyData, 0, reinterpret_cast<intptr_t>(&data), 10000, &answer);
  } else if (what == "stop" || what == "quit") {
    const uint32_t message = what == "stop" ? kMessageDownloadStopped : kMessageQuitWithNotice;
    answered = SendMessageTimeout(window, message, 0, 0, 10000, &answer);
  } else {
    return 4;
  }
  if (!answered) return 2;
  return answer == 0 || answer == 1 ? static_cast<int>(answer) : 3;
}

int BeParent(const std::string& worker, const std::string& pidFile, uint32_t lifetimeMs) {
  DownloadClientStandIn client(worker);
  if (!client.StartWorker(1) || !client.WaitForHello(10000)) return 5;
  std::ofstream(pidFile) << client.WorkerPid();
  client.Pump(lifetimeMs);
  _exit(0);  // leaves the worker running, as a client that crashed would
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "send" && argc >= 4) return Send(std::atoi(argv[2]), argv[3], argc > 4 ? argv[4] : nullptr);
  if (mode == "parent" && argc >= 5) return BeParent(argv[2], argv[3], static_cast<uint32_t>(std::atoi(argv[4])));
  std::fprintf(stderr, "usage: worker_peer send <window> job <file>|stop|quit | parent <worker> <pid file> <ms>\n");
  return 4;
}
