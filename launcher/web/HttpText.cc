/*
 * Text helpers with no shared state. HeaderValues returns views into the caller's header text, so
 * those views are valid only while that text lives.
 */
#include "launcher/web/HttpText.h"

#include <ctime>

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 marks a non-hex character, so UrlDecode copies the '%' as text.
  return -1;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string UrlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
      continue;
    }
    // "%%" is tested first: in "%%41" the pair becomes '%', i skips the second '%', and "41" stays
    // literal.
    if (c == '%' && i + 1 < text.size()) {
      if (text[i + 1] == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      // Two more characters must exist: in "a%4" the test fails and '%' and '4' are copied
      // unchanged.
      if (i + 2 < text.size()) {
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high >= 0 && low >= 0) {
          out.push_back(static_cast<char>(high << 4 | low));
          i += 2;
          continue;
        }
      }
    }
    out.push_back(c);
  }
  return out;
}

std::string MakeHttpDate() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t now = time(nullptr);
  tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  // utc starts zeroed and the modulo bounds both indexes, so each index falls within its table.
  snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday % 7], utc.tm_mday,
           kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::vector<std::string_view> HeaderValues(std::string_view header, std::string_view name) {
  std::vector<std::string_view> values;
  // The first CRLF ends the request line; a header without one yields no values.
  size_t start = header.find("\r\n");
  while (start != std::string_view::npos) {
    start += 2;
    const size_t end = header.find("\r\n", start);
    const std::string_view line = header.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // The empty line before the body stops the scan; when the last line has no CRLF, end is npos
    // and the loop ends after that line.
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualsNoCase(line.substr(0, colon), name)) {
      values.push_back(Trim(line.substr(colon + 1)));
    }
    start = end;
  }
  return values;
}
