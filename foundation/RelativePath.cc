/*
 * Checks relative paths one component at a time and joins them under a folder. IsSafeRelativePath
 * and JoinUnderFolder both go through SplitRelativePath, so they accept exactly the same paths.
 * The UTF-16 form is converted to UTF-8 first.
 */
#include "foundation/RelativePath.h"

#include "platform/Utf.h"

bool SplitRelativePath(std::string_view path, std::vector<std::string>& components) {
  std::vector<std::string> found;
  if (path.find('\0') != std::string_view::npos) return false;
  if (!path.empty() && (path.front() == '/' || path.front() == '\\')) return false;
  size_t start = 0;
  // Runs once past the end so the text after the last separator is checked too. An empty path or a
  // trailing separator gives one empty name, which is skipped.
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(start, end - start);
    if (name == "." || name == "..") return false;
    if (!name.empty()) found.emplace_back(name);
    start = end + 1;
  }
  // Filled only on success, so a refused path leaves the caller's vector as it was.
  components = std::move(found);
  return true;
}

bool IsSafeRelativePath(std::string_view path) {
  std::vector<std::string> components;
  return SplitRelativePath(path, components);
}

bool IsSafeRelativePath(std::u16string_view path) {
  // A NUL would survive the conversion, so it is refused by the UTF-8 check too.
  return IsSafeRelativePath(platform::Utf16ToUtf8(path));
}

bool JoinUnderFolder(std::string_view folder, std::string_view relative, std::string& out) {
  std::vector<std::string> components;
  if (!SplitRelativePath(relative, components)) return false;
  std::string joined(folder);
  for (const std::string& name : components) {
    // With folder "x/" and "a\\b" this gives "x/a/b". An empty folder gets no leading slash.
    if (!joined.empty() && joined.back() != '/') joined.push_back('/');
    joined += name;
  }
  out = std::move(joined);
  return true;
}
