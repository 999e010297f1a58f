// Events per second through CEventHandler against Boost.Asio's post to an
// io_context run by one thread: one producer, one consumer, N events each.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench/BenchRow.h"
#include "foundation/EventHandler.h"

namespace {

using Clock = std::chrono::steady_clock;

class CountingHandler : public CEventHandler {
 public:
  // Stop() runs here, while OnEvent's override and handled still exist, so the consumer thread
  // cannot reach a half-destroyed object.
  ~CountingHandler() override { Stop(); }
  std::atomic<long> handled{0};

 protected:
  // p2 carries the event's sequence number 1..n, so the producer knows every event is done when
  // the stored value reaches n.
  void OnEvent(int, intptr_t, intptr_t p2) override { handled.store(p2, std::memory_order_release); }
};

double RunEventHandler(long n) {
  CountingHandler handler;
  const auto start = Clock::now();
  // Events are numbered from 1, so handled (starting at 0) equals n only after the last one is
  // stored.
  for (long i = 1; i <= n; ++i) {
    while (!handler.PostEvent(NET_EVENT_RECV, 0, i)) std::this_thread::yield();  // pool full: let it drain
  }
  while (handler.handled.load(std::memory_order_acquire) != n) std::this_thread::yield();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double RunAsio(long n) {
  boost::asio::io_context io;
  // Without the guard, io.run() could return at once on an empty queue before the first post
  // arrives.
  auto guard = boost::asio::make_work_guard(io);
  std::atomic<long> handled{0};
  std::thread runner([&] { io.run(); });
  const auto start = Clock::now();
  for (long i = 1; i <= n; ++i) {
    boost::asio::post(io, [&handled, i] { handled.store(i, std::memory_order_release); });
  }
  while (handled.load(std::memory_order_acquire) != n) std::this_thread::yield();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The clock is read before teardown: releasing the guard lets run() return once the queue is
  // empty, and the join is not timed.
  guard.reset();
  runner.join();
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 2000000;
  // 1e9 seconds stands above any real run, so the first round's times always replace it.
  double best[2] = {1e9, 1e9};
  for (int round = 0; round < 3; ++round) {
    // Both contenders run in each of the three rounds, alternating, and each keeps its fastest
    // time.
    best[0] = std::min(best[0], RunEventHandler(n));
    best[1] = std::min(best[1], RunAsio(n));
  }
  std::printf("events: %ld, best of 3\n", n);
  std::printf("  CEventHandler      %8.3f s  %12.0f events/s\n", best[0], n / best[0]);
  std::printf("  boost::asio::post  %8.3f s  %12.0f events/s\n", best[1], n / best[1]);
  // Asio's time over ours equals our events per second over Asio's, e.g. 0.5 s / 0.4 s gives
  // 1.25x.
  std::printf("  ratio (ours / asio, events per second): %.2fx (goal 1.0x or better)\n", best[1] / best[0]);
  bench::ReportRow({"events posted to one consumer thread", "Boost.Asio post", true, 1.0},
                   bench::Format("%.0f events/s", n / best[0]), bench::Format("%.0f events/s", n / best[1]),
                   best[1] / best[0]);
  return 0;
}
