/*
 * Writes trace lines to standard output under one process-wide mutex and flushes at the end of
 * each call, so lines of different threads never interleave.
 */
#include "launcher/LauncherTrace.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

constexpr size_t kMaxLine = 1023;

std::mutex& OutputLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

void Trace(const char* format, ...) {
  char text[kMaxLine + 1];
  va_list args;
  va_start(args, format);
  // Formatting happens before the lock is taken; vsnprintf cuts a longer line to kMaxLine
  // characters and always ends it with NUL.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> guard(OutputLock());
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void TraceLines(std::initializer_list<std::string_view> lines) {
  std::lock_guard<std::mutex> guard(OutputLock());
  for (std::string_view line : lines) {
    // Up to the first NUL, as the formatted lines end there.
    const size_t end = line.find('\0');
    if (end != std::string_view::npos) line = line.substr(0, end);
    std::fwrite(line.data(), 1, line.size() < kMaxLine ? line.size() : kMaxLine, stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
}
