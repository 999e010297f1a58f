// The live windows of this process: handle allocation, the table other threads look
// windows up in, and running a window's handler on its own thread. Internal to the
// window layer.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/messages/WindowMessage.h"

namespace platform {

class ThreadMessageQueue;
class WindowChannel;
class WindowClassEntry;

struct WindowRecord {
  WindowHandle handle = 0;
  WindowHandler handler;                      // run on the owner's thread only
  std::shared_ptr<ThreadMessageQueue> owner;  // set once, before the record is shared
  // Touched on the owner's thread only.
  std::unique_ptr<WindowChannel> channel;
  std::unique_ptr<WindowClassEntry> classEntry;

  bool AcceptsValueMessage(uint32_t message);
  void AllowValueMessage(uint32_t message);

  ~WindowRecord();

 private:
  std::mutex valueMutex_;
  std::unordered_set<uint32_t> valueMessages_;
};

class WindowRegistry {
 public:
  static WindowRegistry& Instance();

  // Gives the window a free handle of this process and lists it; null with *error
  // when all slots are taken.
  std::shared_ptr<WindowRecord> Add(WindowHandler handler, std::shared_ptr<ThreadMessageQueue> owner,
                                    std::string* error);
  std::shared_ptr<WindowRecord> Find(WindowHandle window);
  std::shared_ptr<WindowRecord> Remove(WindowHandle window);
  std::vector<std::shared_ptr<WindowRecord>> RemoveOwnedBy(const ThreadMessageQueue* owner);

 private:
  std::mutex mutex_;
  std::unordered_map<WindowHandle, std::shared_ptr<WindowRecord>> windows_;
  int nextSlot_ = 0;  // slots are taken round the ring, so a freed handle is not soon reused
};

// Runs the handler of message.window when it is a live window of the calling thread.
// False (and no call) otherwise.
bool DispatchToWindow(const Message& message, intptr_t* result);

// Releases what a window that left the table holds; on its owner's thread.
void TearDownWindow(WindowRecord& record);

// Destroys every window of a thread that is ending.
void DestroyWindowsOwnedBy(ThreadMessageQueue& owner);

}  // namespace platform
