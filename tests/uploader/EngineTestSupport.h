// What the upload engine's tests share: a window on its own thread that records the
// engine's messages in order, a folder of local files, and the descriptor of one
// transfer.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ftp/TransferDesc.h"
#include "tests/fixtures/SameFileBytes.h"
#include "tests/platform/messages/WindowTestSupport.h"
#include "uploader/UploadMessages.h"

namespace engine_test {

namespace fs = std::filesystem;
constexpr int64_t kMiB = 1 << 20;

struct Received {
  uint32_t message = 0;
  intptr_t wParam = 0;
  intptr_t lParam = 0;

  int64_t Offset() const { return JoinParts(wParam, lParam); }
  bool IsEnd() const { return message == WM_TRANSFER_STOPPED || message == WM_TRANSFER_END; }
};

// The dialog's stand-in: a window that keeps what the engine sends it.
class MessageRecorder {
 public:
  MessageRecorder()
      : thread_([this](const platform::Message& m) -> intptr_t {
          const Received received{m.message, m.wParam, m.lParam};
          std::function<void(const Received&)> hook;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(received);
            hook = onMessage_;
            changed_.notify_all();
          }
          if (hook) hook(received);
          return 0;
        }) {}

  platform::WindowHandle Window() const { return thread_.window(); }

  // Runs `body` on the window's thread, as the dialog calls the engine from its own.
  void WindowThreadCall(const std::function<void()>& body) {
    thread_.Call([&] {
      body();
      return intptr_t(0);
    });
  }

  // Runs on the window's thread for every message, after it is recorded; set before
  // the engine starts.
  void OnMessage(std::function<void(const Received&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    onMessage_ = std::move(hook);
  }

  std::vector<Received> All() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

  bool WaitFor(const std::function<bool(const std::vector<Received>&)>& done, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done(received_); });
  }

  // Waits for the count-th end message (stopped or end) and answers it.
  Received WaitForEnd(int timeoutMs, size_t count = 1) {
    Received end;
    WaitFor(
        [&](const std::vector<Received>& all) {
          size_t seen = 0;
          for (const Received& r : all) {
            if (r.IsEnd() && ++seen == count) {
              end = r;
              return true;
            }
          }
          return false;
        },
        timeoutMs);
    return end;
  }

  // The end messages received, in order.
  std::vector<Received> Ends() {
    std::vector<Received> ends;
    for (const Received& r : All())
      if (r.IsEnd()) ends.push_back(r);
    return ends;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> received_;
  std::function<void(const Received&)> onMessage_;
  window_test::WindowThread thread_;
};

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace engine_test
