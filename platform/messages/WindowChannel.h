// The socket through which other processes reach one window. It takes connections
// from processes of this user only, checks the sender's credentials again on every
// record (so a connection handed on to a process of another user is refused too),
// and turns each frame into a message handled on the window's thread: the bytes of
// kMessageCopyData are copied, other numbers pass only when the window allowed them
// as plain values, and the handler learns the sender's process id from the kernel.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/messages/WindowMessage.h"

namespace platform {

class RuntimeFolderHandle;
class ThreadMessageQueue;

// More connections than this to one window are turned away (each sending thread of
// each process holds one).
inline constexpr size_t kMaxConnectionsPerWindow = 256;

class WindowChannel {
 public:
  // Binds the socket of `window` in the runtime folder and watches it from `queue`,
  // the owner thread's queue. Null with *error on failure.
  static std::unique_ptr<WindowChannel> Open(WindowHandle window, ThreadMessageQueue& queue,
                                             std::shared_ptr<RuntimeFolderHandle> folder, std::string* error);
  // Closes the socket and every connection (their senders get 0) and removes the file.
  ~WindowChannel();
  WindowChannel(const WindowChannel&) = delete;
  WindowChannel& operator=(const WindowChannel&) = delete;

 private:
  struct State;
  explicit WindowChannel(std::shared_ptr<State> state) : state_(std::move(state)) {}
  // Shared with the queue's callbacks, so a handler that destroys its own window
  // never pulls the channel from under the code that called it.
  std::shared_ptr<State> state_;
};

}  // namespace platform
