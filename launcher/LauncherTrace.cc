#include "launcher/LauncherTrace.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

void Trace(const char* format, ...) {
  static std::mutex lock;
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> guard(lock);
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}
