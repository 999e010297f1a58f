/*
 * Splits local paths at their last slash and reads a file's size with stat.
 */
#include "worker/WorkerPaths.h"

#include <sys/stat.h>

std::string GetFolderOfPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  // A slash at index 0 keeps the root, "/", as the folder instead of an empty string.
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string GetFileNameOfPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

int64_t GetLocalFileSize(const std::string& path) {
  struct stat st {};
  // A missing path, a stat failure or anything but a regular file, such as a folder, gives 0.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}
