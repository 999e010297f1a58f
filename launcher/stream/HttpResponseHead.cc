/*
 * Parses an HTTP response head at the front of received bytes, and a Content-Range value.
 * ParseResponseHead checks the "HTTP/" prefix on whatever bytes have come, waits for the empty
 * line within the length limit, reads the status line with ReadStatusLine, then scans each header
 * line for Content-Range and reads it with ParseContentRange. All parsing works on string_view
 * slices of the caller's bytes.
 */
#include "launcher/stream/HttpResponseHead.h"

#include <algorithm>

#include "launcher/web/HttpText.h"

namespace {

constexpr std::string_view kVersionPrefix = "HTTP/";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr size_t kMaxDigits = 18;  // far inside int64_t

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool ReadNumber(std::string_view text, int64_t& out) {
  if (text.empty() || text.size() > kMaxDigits) return false;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  return true;
}

// "HTTP/<version> <3 digits>[ <reason>]": the status code, or 0 when malformed.
int ReadStatusLine(std::string_view line) {
  if (line.substr(0, kVersionPrefix.size()) != kVersionPrefix) return 0;
  const size_t space = line.find(' ');
  if (space == std::string_view::npos || space == kVersionPrefix.size()) return 0;
  const std::string_view rest = line.substr(space + 1);
  // Exactly three digits, ended by the line's end or a space: "HTTP/1.1 206 Partial Content" gives
  // 206, while "HTTP/1.1 2060" and "HTTP/1.1 20" give 0, as do codes under 100.
  if (rest.size() < 3 || (rest.size() > 3 && rest[3] != ' ')) return 0;
  int code = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    code = code * 10 + (rest[i] - '0');
  }
  return code >= 100 ? code : 0;
}

bool SameRange(const ContentRange& a, const ContentRange& b) {
  return a.first == b.first && a.last == b.last && a.total == b.total;
}

}  // namespace

bool ParseContentRange(std::string_view value, ContentRange& out) {
  value = Trim(value);
  constexpr std::string_view kUnit = "bytes ";
  if (value.size() <= kUnit.size() || !EqualsNoCase(value.substr(0, kUnit.size()), kUnit)) return false;
  value.remove_prefix(kUnit.size());
  const size_t slash = value.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view span = value.substr(0, slash);
  const std::string_view total = value.substr(slash + 1);
  ContentRange range;
  if (total != "*" && !ReadNumber(total, range.total)) return false;
  if (span == "*") {
    if (range.total < 0) return false;
    out = range;
    return true;
  }
  const size_t dash = span.find('-');
  if (dash == std::string_view::npos) return false;
  if (!ReadNumber(span.substr(0, dash), range.first) || !ReadNumber(span.substr(dash + 1), range.last)) return false;
  // Bounds are inclusive: "bytes 0-99/1000" gives first 0, last 99, total 1000, while "bytes
  // 100-99/1000" and "bytes 0-1000/1000" are refused; the numbers are not trimmed, so "0 - 99"
  // fails.
  if (range.last < range.first || (range.total >= 0 && range.last >= range.total)) return false;
  out = range;
  return true;
}

ResponseHead ParseResponseHead(std::string_view available, size_t maxLength) {
  ResponseHead head;
  // Refuse a stream that cannot be a response as soon as its first bytes tell.
  const size_t prefix = std::min(available.size(), kVersionPrefix.size());
  // Only the bytes present are compared: "HT" waits for more, "HX" is refused at once, and no
  // bytes at all wait.
  if (available.substr(0, prefix) != kVersionPrefix.substr(0, prefix)) {
    head.status = FrameStatus::kBad;
    return head;
  }
  const size_t end = available.find(kHeadEnd);
  if (end == std::string_view::npos) {
    // With no empty line yet, a stream already at the limit can no longer hold a head that fits;
    // below it, more bytes are needed.
    if (available.size() >= maxLength) head.status = FrameStatus::kBad;
    return head;
  }
  if (end + kHeadEnd.size() > maxLength) {
    head.status = FrameStatus::kBad;
    return head;
  }
  // The text keeps the last header line's CRLF but not the empty line, so each line found below
  // ends with CRLF and the loop stops at text.size().
  const std::string_view text = available.substr(0, end + kLineEnd.size());
  size_t lineEnd = text.find(kLineEnd);
  head.statusCode = ReadStatusLine(text.substr(0, lineEnd));
  if (head.statusCode == 0) {
    head.status = FrameStatus::kBad;
    return head;
  }
  bool rangeValid = true;
  for (size_t start = lineEnd + kLineEnd.size(); start < text.size(); start = lineEnd + kLineEnd.size()) {
    lineEnd = text.find(kLineEnd, start);
    const std::string_view line = text.substr(start, lineEnd - start);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || !EqualsNoCase(Trim(line.substr(0, colon)), "Content-Range")) continue;
    ContentRange range;
    const bool valid = ParseContentRange(line.substr(colon + 1), range);
    // A malformed value, or a repeat that differs from the first good one, makes the range invalid
    // while hasContentRange still records that the header appeared; the first good value is the
    // one kept.
    if (!valid || (head.hasContentRange && !SameRange(range, head.contentRange))) rangeValid = false;
    if (valid && !head.hasContentRange) head.contentRange = range;
    head.hasContentRange = true;
  }
  head.contentRangeValid = head.hasContentRange && rangeValid;
  head.length = end + kHeadEnd.size();
  head.status = FrameStatus::kGood;
  return head;
}
