// Delivers the web-API controller's answers to the owner window: SendMessage with
// the job's block in wParam and 0 in lParam, so the window's handler reads the block
// while the controller waits, on the window's own thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/webapi/WebController.h"
#include "platform/messages/WindowMessage.h"

class WindowJobOwner : public WebJobOwner {
 public:
  explicit WindowJobOwner(platform::WindowHandle window = 0) : window_(window) {}

  void SetWindow(platform::WindowHandle window) { window_.store(window, std::memory_order_release); }
  platform::WindowHandle Window() const { return window_.load(std::memory_order_acquire); }

  // Returns once the window has handled the message, or at once when it is gone.
  void Send(uint32_t message, void* block) override;

 private:
  std::atomic<platform::WindowHandle> window_;
};
