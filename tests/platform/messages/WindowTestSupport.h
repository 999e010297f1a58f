// Helpers of the window tests: a private runtime folder per test, a thread that owns
// one window and pumps its queue, a modal loop, and bounded waits.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "platform/messages/MessageLoop.h"
#include "platform/messages/Window.h"
#include "tests/platform/TempFolderEnv.h"

namespace window_test {

using namespace platform;

// Every test gets its own runtime folder, so tests can run side by side.
class RuntimeFolderTest : public ::testing::Test {
 protected:
  std::string RuntimeDir() const { return folders_.Runtime(); }
  const std::string& Root() const { return folders_.Root(); }

  testing_support::TempFolderEnv folders_;
};

// Polls `condition` for up to timeoutMs.
inline bool Eventually(const std::function<bool()>& condition, int timeoutMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A modal loop on the calling thread: pumps its queue until `condition` holds or
// timeoutMs has passed.
inline bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    pollfd ready{MessageFd(), POLLIN, 0};
    poll(&ready, 1, 20);
    HandleDueMessages();
  }
  return true;
}

// A thread that owns one window and pumps its queue (MessageFd + HandleDueMessages)
// until Stop().
class WindowThread {
 public:
  static constexpr uint32_t kCall = kMessageUser + 900;  // lParam: std::function<intptr_t()>*

  explicit WindowThread(WindowHandler handler, std::string className = "") {
    auto future = created_.get_future();
    thread_ = std::thread([this, handler = std::move(handler), className] {
      threadId_ = std::this_thread::get_id();
      const WindowHandle window = CreateWindow(className, [handler](const Message& m) -> intptr_t {
        if (m.message == kCall) return (*reinterpret_cast<std::function<intptr_t()>*>(m.lParam))();
        return handler(m);
      });
      created_.set_value(window);
      while (!stop_) {
        pollfd ready{MessageFd(), POLLIN, 0};
        poll(&ready, 1, 20);
        HandleDueMessages();
      }
      DestroyWindow(window);
    });
    window_ = future.get();
  }
  ~WindowThread() { Stop(); }
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  WindowHandle window() const { return window_; }
  std::thread::id id() const { return threadId_; }

  // Runs `body` on the window's thread and returns its result.
  intptr_t Call(std::function<intptr_t()> body) {
    intptr_t result = 0;
    SendMessageTimeout(window_, kCall, 0, reinterpret_cast<intptr_t>(&body), 10000, &result);
    return result;
  }

 private:
  std::promise<WindowHandle> created_;
  std::thread thread_;
  std::thread::id threadId_;
  WindowHandle window_ = 0;
  std::atomic<bool> stop_{false};
};

}  // namespace window_test
