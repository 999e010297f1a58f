// Stopping a worker thread that is blocked in a send to one of the stopping thread's
// windows: the wait for its end serves the send, so neither waits for the other.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/QueuedWorker.h"
#include "foundation/XThread.h"
#include "platform/messages/Window.h"
#include "tests/platform/messages/WindowTestSupport.h"

namespace {

using namespace platform;
using window_test::Eventually;

constexpr uint32_t kReport = kMessageUser + 1;

// Reports each item to its owner's window and waits for the answer, as the web-API
// and filter workers do.
class ReportingWorker : public CQueuedWorker<int> {
 public:
  explicit ReportingWorker(WindowHandle owner) : owner_(owner) {}
  ~ReportingWorker() override { Stop(); }

  std::atomic<bool> sending{false};
  std::atomic<intptr_t> answer{-1};

 protected:
  void Handle(int& item) override {
    sending = true;
    intptr_t result = 0;
    // Bounded, so that a stop that serves nothing shows as a failed send, not a hang.
    answer = SendMessageTimeout(owner_, kReport, item, 0, 5000, &result) ? result : -2;
  }

 private:
  WindowHandle owner_;
};

using WorkerStopMessagesTest = window_test::RuntimeFolderTest;

TEST_F(WorkerStopMessagesTest, StoppingAWorkerBlockedInASendToTheOwnersWindowServesTheSend) {
  std::thread::id handledOn;
  const WindowHandle window = CreateWindow("", [&](const Message& m) -> intptr_t {
    handledOn = std::this_thread::get_id();
    return m.wParam + 1;
  });
  ASSERT_GT(window, 0);
  {
    ReportingWorker worker(window);
    ASSERT_TRUE(worker.Post(41));
    ASSERT_TRUE(Eventually([&] { return worker.sending.load(); }));  // this thread serves nothing until it stops the worker
    const auto start = std::chrono::steady_clock::now();
    worker.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(worker.answer, 42);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
  }
  DestroyWindow(window);
}

TEST_F(WorkerStopMessagesTest, TheWaitIsBoundedAndSeesTheEnd) {
  std::atomic<bool> release{false};
  auto thread = CXThread::Start([&]() -> uint32_t {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 3;
  });
  ASSERT_TRUE(thread);
  EXPECT_FALSE(thread->WaitForEndHandlingMessages(30));
  release = true;
  EXPECT_TRUE(thread->WaitForEndHandlingMessages(5000));
  EXPECT_EQ(thread->ExitCode(), 3u);
  EXPECT_TRUE(thread->WaitForEndHandlingMessages(0)) << "an ended thread is seen at once";
}

}  // namespace
