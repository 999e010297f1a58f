// The round trip of a SendMessage to a window of another process (64 bytes of copy
// data, answered) against a plain Unix socket ping-pong of 64 bytes between the
// same two processes, in one run. The second argument pins the processes: "one-cpu"
// (both on one CPU: the cost of the calls themselves) or "two-cpus" (each on its own:
// every round trip also pays two cross-CPU wake-ups); none leaves them to the scheduler.
#include <fcntl.h>
#include <sched.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/BenchRow.h"
#include "platform/messages/MessageLoop.h"
#include "platform/storage/PrivateFiles.h"
#include "platform/messages/Window.h"

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kQuit = kMessageUser + 1;
constexpr size_t kSize = 64;

bool ReadFull(int fd, char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = read(fd, bytes, size);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The second process: a window answering copy data with its size, and a thread
// echoing the plain socket.
int RunPeer(int plain, int control) {
  std::thread echo([plain] {
    char buffer[kSize];
    while (ReadFull(plain, buffer, kSize) && WriteWholeBuffer(plain, {buffer, kSize})) {
    }
  });
  std::string error;
  const WindowHandle window = CreateWindow("", [](const Message& m) -> intptr_t {
    if (m.message == kQuit) PostQuitMessage(0);
    if (m.message != kMessageCopyData) return 0;
    return static_cast<intptr_t>(reinterpret_cast<const CopyData*>(m.lParam)->bytes.size());
  }, &error);
  if (window == 0) std::fprintf(stderr, "window_message_bench: %s\n", error.c_str());
  AllowValueMessage(window, kQuit);
  WriteWholeBuffer(control, {reinterpret_cast<const char*>(&window), sizeof window});
  if (window != 0) RunMessageLoop();
  DestroyWindow(window);
  echo.join();
  return window != 0 ? 0 : 1;
}

double PlainRoundTrips(int fd, long count) {
  char buffer[kSize] = {};
  const auto start = Clock::now();
  for (long i = 0; i < count; ++i) {
    if (!WriteWholeBuffer(fd, {buffer, kSize}) || !ReadFull(fd, buffer, kSize)) return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double WindowRoundTrips(WindowHandle window, long count) {
  char buffer[kSize] = {};
  const CopyData data{1, std::as_bytes(std::span<const char>(buffer, kSize))};
  const auto start = Clock::now();
  for (long i = 0; i < count; ++i) {
    if (SendMessage(window, kMessageCopyData, 0, reinterpret_cast<intptr_t>(&data)) != static_cast<intptr_t>(kSize)) {
      return -1;
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The n-th CPU this process may run on, or -1.
int AllowedCpu(int n) {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed) && n-- == 0) return cpu;
  }
  return -1;
}

void PinTo(int cpu) {
  if (cpu < 0) return;
  cpu_set_t only;
  CPU_ZERO(&only);
  CPU_SET(cpu, &only);
  sched_setaffinity(0, sizeof only, &only);
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 50000;
  const std::string placement = argc > 2 ? argv[2] : "";
  int cpus[2] = {-1, -1};
  if (placement == "one-cpu") cpus[0] = cpus[1] = AllowedCpu(0);
  if (placement == "two-cpus") cpus[0] = AllowedCpu(0), cpus[1] = AllowedCpu(1);
  char folder[] = "/tmp/vellicore-window-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  setenv("VELLICORE_RUNTIME_DIR", (std::string(folder) + "/run").c_str(), 1);

  int plain[2], control[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, plain) != 0 || pipe2(control, O_CLOEXEC) != 0) return 1;
  const pid_t peer = fork();  // before any thread exists here
  if (peer < 0) return 1;
  if (peer == 0) {
    PinTo(cpus[1]);
    close(plain[0]);
    close(control[0]);
    _exit(RunPeer(plain[1], control[1]));
  }
  PinTo(cpus[0]);
  close(plain[1]);
  close(control[1]);

  WindowHandle window = 0;
  pollfd ready{control[0], POLLIN, 0};
  if (poll(&ready, 1, 10000) != 1 || !ReadFull(control[0], reinterpret_cast<char*>(&window), sizeof window) ||
      window == 0) {
    std::fprintf(stderr, "window_message_bench: the peer has no window\n");
    return 1;
  }

  PlainRoundTrips(plain[0], 2000);  // warm both roads up
  WindowRoundTrips(window, 2000);
  double best[2] = {1e9, 1e9};
  for (int round = 0; round < 5; ++round) {
    best[0] = std::min(best[0], PlainRoundTrips(plain[0], count));
    best[1] = std::min(best[1], WindowRoundTrips(window, count));
  }
  if (best[0] < 0 || best[1] < 0) {
    std::fprintf(stderr, "window_message_bench: a round trip failed\n");
    return 1;
  }

  const double plainUs = best[0] / count * 1e6;
  const double windowUs = best[1] / count * 1e6;
  std::printf("round trips of %zu bytes between two processes (%s): %ld per run, best of 5\n", kSize,
              placement.empty() ? "placed by the scheduler" : placement.c_str(), count);
  std::printf("  plain Unix socket ping-pong     %7.2f us\n", plainUs);
  std::printf("  SendMessage with copy data      %7.2f us\n", windowUs);
  std::printf("  ratio (SendMessage / plain): %.2fx (goal: at most 1.50x)\n", windowUs / plainUs);
  bench::ReportRow({"SendMessage round trip to another process (" + (placement.empty() ? "any CPU" : placement) + ")",
                    "Unix socket ping-pong", false, 1.5},
                   bench::Format("%.2f us", windowUs), bench::Format("%.2f us", plainUs), windowUs / plainUs);

  SendMessage(window, kQuit, 0, 0);
  close(plain[0]);
  waitpid(peer, nullptr, 0);
  std::filesystem::remove_all(folder);
  return 0;
}
