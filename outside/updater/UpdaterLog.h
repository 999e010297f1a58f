// The stand-in Updater's log: one line per step, appended to the log file so that
// a person (or a test) can see what it did. It never holds a password: callers
// log the user id and kMaskedPassword in its place.
#pragma once

#include <string>

namespace updater {

inline constexpr char kMaskedPassword[] = "********";

class Log {
 public:
  // Appends to `path` (created with mode 0600, never through a link); with a path
  // that cannot be opened, lines go to standard error only.
  explicit Log(const std::string& path);
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // One line: local time, "updater[pid]:", the text. Control characters in the
  // text are written as "?", so a value from the command line cannot forge lines.
  void Write(const std::string& text);

 private:
  int fd_ = -1;
};

}  // namespace updater
