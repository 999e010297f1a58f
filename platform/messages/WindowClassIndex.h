// Finding a window by its class name across the processes of this user. Each window
// made with a class has an entry file in the runtime folder, named after the class
// and the handle, on which its process holds a lock for as long as the window lives.
// The kernel drops the lock when the process ends, however it ends, so an entry
// whose lock can be taken was left by a dead owner: it is not found, and removed.
#pragma once

#include <memory>
#include <string>

#include "platform/messages/WindowMessage.h"

namespace platform {

class RuntimeFolderHandle;

// Longest class name accepted (its escaped form must fit a file name).
inline constexpr size_t kMaxWindowClassName = 100;

class WindowClassEntry {
 public:
  // Lists `window` under `className`. Null with *error on failure.
  static std::unique_ptr<WindowClassEntry> Create(std::shared_ptr<RuntimeFolderHandle> folder,
                                                  const std::string& className, WindowHandle window,
                                                  std::string* error);
  // Removes the entry.
  ~WindowClassEntry();
  WindowClassEntry(const WindowClassEntry&) = delete;
  WindowClassEntry& operator=(const WindowClassEntry&) = delete;

 private:
  WindowClassEntry(std::shared_ptr<RuntimeFolderHandle> folder, std::string name, int fd)
      : folder_(std::move(folder)), name_(std::move(name)), fd_(fd) {}

  std::shared_ptr<RuntimeFolderHandle> folder_;
  std::string name_;
  int fd_;  // holds the lock
};

// The live window of `className` with the lowest handle; 0 when there is none.
WindowHandle FindLiveWindowOfClass(const std::string& className);

}  // namespace platform
