// A named lock that lets one copy of a program run per user: an exclusive flock on
// a file in the runtime folder. The kernel drops it when the holder ends, however it
// ends; the descriptor is close-on-exec, so programs we start never inherit it.
#pragma once

#include <string>

namespace platform {

class SingleInstanceLock {
 public:
  // Tries to take the lock `name` (a plain file name, e.g. "vellicore_mutex_down")
  // without waiting.
  explicit SingleInstanceLock(const std::string& name);
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // We hold the lock until this object is destroyed.
  bool Held() const { return fd_ >= 0; }
  // Another holder (another process, or another lock object here) has it.
  bool AlreadyExists() const { return alreadyExists_; }
  // Why neither is true: a bad name or a runtime folder that cannot be used.
  const std::string& Error() const { return error_; }

 private:
  int fd_ = -1;
  bool alreadyExists_ = false;
  std::string error_;
};

}  // namespace platform
