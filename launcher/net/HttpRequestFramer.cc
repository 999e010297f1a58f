/*
 * Splits a byte stream into HTTP request messages with a small state machine: Next frames either a
 * header (NextHeader) or, after a POST header, that POST's body (NextBody). A GET header is a
 * single message and leaves the state at kWaitingHeader. A POST header moves the state to
 * kHeaderSeen with the body length from ParseContentLength. Its body moves the state to
 * kBodyComplete, which the following Next call resets. Between the two calls the consumer can read
 * or replace the expected length.
 */
#include "launcher/net/HttpRequestFramer.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr int64_t kMalformed = -2;
constexpr int64_t kNoContentLength = CHttpRequestFramer::kNoContentLength;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Starts at the first CRLF, so the request line is skipped, then tests every later line for the
// name without regard to case, including the empty lines at the header's end. Example:
// "Content-Length: 12" gives 12, a second "content-length:12" keeps 12, and a second value of 13
// gives kMalformed.
int64_t ParseContentLength(std::string_view header) {
  constexpr std::string_view kName = "content-length:";
  int64_t found = kNoContentLength;
  size_t lineStart = header.find("\r\n");
  while (lineStart != std::string_view::npos) {
    lineStart += 2;
    const size_t lineEnd = header.find("\r\n", lineStart);
    const std::string_view line =
        header.substr(lineStart, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - lineStart);
    if (StartsWithNoCase(line, kName)) {
      const std::string_view digits = Trim(line.substr(kName.size()));
      // 18 digits keep the value far inside int64_t; no body comes near that.
      if (digits.empty() || digits.size() > 18 ||
          !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return kMalformed;
      }
      int64_t value = 0;
      for (char c : digits) value = value * 10 + (c - '0');
      if (found != kNoContentLength && found != value) return kMalformed;
      found = value;
    }
    lineStart = lineEnd;
  }
  return found;
}

FrameResult CHttpRequestFramer::Next(std::string_view available, size_t maxBody) {
  // After a body the next bytes start a new request.
  if (state_ == kBodyComplete) state_ = kWaitingHeader;
  if (state_ == kHeaderSeen) return NextBody(available);
  return NextHeader(available, maxBody);
}

FrameResult CHttpRequestFramer::NextHeader(std::string_view available, size_t maxBody) {
  // The method is looked for only in the first four bytes, and fewer than five bytes are never
  // judged, so a partial "POS" waits for more data rather than being refused.
  if (available.size() < 5) return FrameResult::NeedMore();
  const std::string_view head = available.substr(0, 4);
  if (head.find("POST") != std::string_view::npos) {
    const size_t end = available.find(kHeaderEnd);
    if (end == std::string_view::npos) return FrameResult::NeedMore();
    const size_t headerLength = end + kHeaderEnd.size();
    const int64_t length = ParseContentLength(available.substr(0, headerLength));
    // A length of 0, or no Content-Length at all, is never refused here. With maxBody 4096, a
    // length of 5000 closes the connection.
    if (length == kMalformed || (length > 0 && static_cast<uint64_t>(length) > maxBody)) return FrameResult::Bad();
    requestKind_ = kPost;
    bodyLength_ = length;
    state_ = kHeaderSeen;
    return FrameResult::Good(headerLength);
  }
  if (head.find("GET") != std::string_view::npos) {
    // A GET ends at its first blank line; what follows is the next request.
    const size_t end = available.find(kHeaderEnd);
    if (end == std::string_view::npos) return FrameResult::NeedMore();
    requestKind_ = kGet;
    return FrameResult::Good(end + kHeaderEnd.size());
  }
  // Any other method (HEAD, OPTIONS, a response line ...) is served by no handler:
  // the connection ends rather than wait for nothing.
  return FrameResult::Bad();
}

FrameResult CHttpRequestFramer::NextBody(std::string_view available) {
  // With a length of 0 this returns Good(0) at once, even when nothing is available. A negative
  // length, such as kNoContentLength, falls through to the take-everything path below.
  if (bodyLength_ >= 0) {
    if (available.size() < static_cast<uint64_t>(bodyLength_)) return FrameResult::NeedMore();
    state_ = kBodyComplete;
    return FrameResult::Good(static_cast<size_t>(bodyLength_));
  }
  // Without a Content-Length the bytes that are there are the body.
  if (available.empty()) return FrameResult::NeedMore();
  state_ = kBodyComplete;
  return FrameResult::Good(available.size());
}
