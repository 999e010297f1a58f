/*
 * Implements the shared helpers with std::filesystem, snprintf and the platform layer's UTF
 * conversion. Numbers are printed as ASCII and widened unit by unit through Ascii, so no locale
 * touches them. No function keeps state between calls.
 */
#include "foundation/SystemHelpers.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>

#include "platform/Folders.h"
#include "platform/Utf.h"

using namespace std::string_literals;

namespace {

// Each byte becomes one UTF-16 unit, which matches UTF-8 only for ASCII. The callers pass digits,
// spaces, dots and unit names.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Measures the text with a null buffer first, then prints into a string of that length. The size
// passed counts the NUL snprintf writes at the end. Example: 1.5 with one decimal gives "1.5".
std::string Fixed(double value, int decimals) {
  const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, value);
  return text;
}

}  // namespace

bool CreateDirectoryTree(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  std::filesystem::create_directories(path, error);
  // Whatever the call reported (another process may have made it meanwhile),
  // the folder being there is what the caller needs.
  return std::filesystem::is_directory(path, error);
}

std::u16string GetFileExtension(std::u16string_view path) {
  path = path.substr(0, path.find(u'\0'));
  const size_t folderEnd = path.find_last_of(u"/\\");
  const size_t nameStart = folderEnd == std::u16string_view::npos ? 0 : folderEnd + 1;
  const size_t dot = path.rfind(u'.');
  // A dot before nameStart lies in a folder name. For "/a.b/c" the dot is at 2 and the name starts
  // at 5, so there is no extension.
  if (dot == std::u16string_view::npos || dot < nameStart) return std::u16string();

  std::u16string extension(path.substr(dot + 1));
  for (char16_t& c : extension) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return extension;
}

std::u16string GetFileExtension(std::string_view utf8Path) {
  return GetFileExtension(std::u16string_view(platform::Utf8ToUtf16(utf8Path)));
}

std::u16string FormatShellByteSize(int64_t bytes) {
  // Below 1 KB the count is shown whole, and a negative count is clamped to 0.
  if (bytes < 1024) return Ascii(std::to_string(bytes < 0 ? 0 : bytes) + " bytes");

  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  const uint64_t value = static_cast<uint64_t>(bytes);
  size_t unit = 0;  // kUnits[unit] is 1024^(unit + 1) bytes
  while (unit + 1 < std::size(kUnits) && value >= (uint64_t{1000} << (10 * (unit + 1)))) ++unit;

  // The value in hundredths of the unit, truncated; 128 bits since bytes * 100
  // does not fit in 64.
  const unsigned shift = 10 * static_cast<unsigned>(unit + 1);
  // Example: 1536 bytes stays in KB because it is below 1000 << 10. That gives 1536 * 100 >> 10 =
  // 150 hundredths, "1.50 KB".
  const auto hundredths = static_cast<uint64_t>((static_cast<unsigned __int128>(value) * 100) >> shift);
  char text[32];
  // Below 10 units two decimals are shown, below 100 one, otherwise none, so three significant
  // digits appear.
  if (hundredths < 1000) {
    std::snprintf(text, sizeof text, "%" PRIu64 ".%02" PRIu64 " %s", hundredths / 100, hundredths % 100,
                  kUnits[unit]);
  } else if (hundredths < 10000) {
    std::snprintf(text, sizeof text, "%" PRIu64 ".%" PRIu64 " %s", hundredths / 100, hundredths / 10 % 10,
                  kUnits[unit]);
  } else {
    std::snprintf(text, sizeof text, "%" PRIu64 " %s", hundredths / 100, kUnits[unit]);
  }
  return Ascii(text);
}

std::u16string FormatByteSize(std::u16string& number, std::u16string& unit, double size) {
  if (!(size > 0)) {  // NaN too
    number = u"0"s;
    unit = u"B"s;
    return u"0 B";
  }
  struct Scale {
    double below;  // where the next unit starts: from KB on, 1000 of this unit, not 1024
    double divisor;
    int decimals;
    const char16_t* unit;
  };
  static constexpr Scale kScales[] = {
      {1024.0, 1.0, 0, u"B"},
      {1024000.0, 1024.0, 1, u"KB"},
      {1048576000.0, 1048576.0, 1, u"MB"},
      {1073741824000.0, 1073741824.0, 1, u"GB"},
      {0.0, 1099511627776.0, 1, u"TB"},  // everything above
  };
  // Steps up while the size reaches the current unit's bound, and the last entry takes everything
  // above. Example: 1536 stops at KB, and 1536 / 1024 gives "1.5" and "KB".
  const Scale* scale = std::begin(kScales);
  while (scale + 1 != std::end(kScales) && size >= scale->below) ++scale;
  number = Ascii(Fixed(size / scale->divisor, scale->decimals));
  unit = scale->unit;
  return number + unit;
}

std::u16string FormatRemainingTime(double rate, int64_t total, int64_t done) {
  // A rate that is zero, negative or NaN gives no estimate.
  if (done <= 0 || !(rate > 0)) return u"00:00:00";

  // In double: total - done may not fit in 64 bits, and the quotient may not either.
  const double quotient = (static_cast<double>(total) - static_cast<double>(done)) / rate;
  uint64_t seconds = 0;
  // A quotient of 2^64 seconds or more saturates. A quotient of zero or less, with done at or past
  // total, stays 0.
  if (quotient >= 18446744073709551616.0) {  // 2^64
    seconds = std::numeric_limits<uint64_t>::max();
  } else if (quotient > 0) {
    seconds = static_cast<uint64_t>(quotient);
  }
  char text[48];
  // Example: rate 100, total 10000, done 1000 gives 90 seconds, "00:01:30".
  std::snprintf(text, sizeof text, "%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64, seconds / 3600, seconds % 3600 / 60,
                seconds % 60);
  return Ascii(text);
}

bool SplitModulePath(std::string& folder, std::string& fileName) {
  const std::string path = platform::ExecutablePath();
  // Splits at the last "/", so the folder keeps its closing slash.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder.clear();
    fileName.clear();
    return false;
  }
  folder = path.substr(0, slash + 1);
  fileName = path.substr(slash + 1);
  return true;
}

std::u16string Utf8ToWide(std::string_view utf8) {
  std::u16string wide = platform::Utf8ToUtf16(utf8);
  if (const size_t nul = wide.find(u'\0'); nul != std::u16string::npos) wide.resize(nul);
  return wide;
}
