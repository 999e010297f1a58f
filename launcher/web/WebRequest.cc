/*
 * Reads the first line of a GET header into method and URL-decoded target, takes the byte range
 * from lines holding "Range", and builds a trace line that hides parameter values; the workers
 * call ParseGetRequest, then ParseErrorText when it reports an error.
 */
#include "launcher/web/WebRequest.h"

#include <algorithm>

#include "launcher/web/HttpText.h"
#include "launcher/LauncherToken.h"

namespace {

// Reads only the digits at the start: "200abc" gives 200, an empty or non-digit start gives 0; it
// stops before a digit that could carry past INT64_MAX, keeping the value read so far.
int64_t LeadingNumber(std::string_view text) {
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    if (value > (INT64_MAX - 9) / 10) break;
    value = value * 10 + (c - '0');
  }
  return value;
}

// "Range: bytes=100-200": start and end; a later Range line wins.
void ReadRange(const std::string& line, ParsedGetRequest& request) {
  CLauncherToken halves("=");
  halves.SplitBytes(line);
  // Exactly one '=' is needed: "Range: bytes=100-200" splits into "Range: bytes" and "100-200".
  if (halves.Count() != 2) return;
  CLauncherToken bounds("-");
  bounds.SplitBytes(halves.GetItem(1));
  // With no '-' there is one bound: the start is read and the end is set to 0.
  if (bounds.Count() == 1) {
    request.rangeStart = LeadingNumber(bounds.GetItem(0));
    request.rangeEnd = 0;
  } else if (bounds.Count() == 2) {
    request.rangeStart = LeadingNumber(bounds.GetItem(0));
    request.rangeEnd = LeadingNumber(bounds.GetItem(1));
  }
}

}  // namespace

ParsedGetRequest ParseGetRequest(std::string_view header) {
  ParsedGetRequest request;
  CLauncherToken lines("\r\n");
  lines.SplitBytes(header);
  if (lines.Count() == 0) {
    request.error = ParsedGetRequest::Error::kNoLines;
    return request;
  }
  const std::string& first = lines.GetItem(0);
  const size_t protocol = first.find("HTTP/");
  if (protocol == std::string::npos) {
    request.error = ParsedGetRequest::Error::kNoProtocol;
    return request;
  }
  const size_t space = first.find(' ');
  if (space == std::string::npos) {
    request.error = ParsedGetRequest::Error::kNoSpace;
    return request;
  }
  // The target runs from after the first space to the character before "HTTP/";
  // a protocol that does not come after it leaves no target to read.
  if (protocol < space + 2) {
    request.error = ParsedGetRequest::Error::kNoProtocol;
    return request;
  }
  request.method = first.substr(0, space);
  // For "GET /?a=1 HTTP/1.1" the space is at 3 and "HTTP/" at 10, so the target is the 5
  // characters from 4, "/?a=1", before decoding.
  request.target = UrlDecode(std::string_view(first).substr(space + 1, protocol - 1 - (space + 1)));
  for (int i = 0; i < lines.Count(); ++i) {
    if (lines.GetItem(i).find("Range") != std::string::npos) ReadRange(lines.GetItem(i), request);
  }
  return request;
}

std::string_view ParseErrorText(ParsedGetRequest::Error error) {
  switch (error) {
    case ParsedGetRequest::Error::kNoLines:
      return "Header Information is wrong";
    case ParsedGetRequest::Error::kNoProtocol:
      return "Parse1 Error";
    case ParsedGetRequest::Error::kNoSpace:
      return "Parse2 Error";
    case ParsedGetRequest::Error::kNone:
      break;
  }
  return {};
}

// Keeps each parameter's name up to its '=' or '&' and drops the value: "GET /?cmd=abc&x=1
// HTTP/1.1" becomes "GET /?cmd&x HTTP/1.1".
std::string TraceableRequestLine(std::string_view header) {
  std::string_view line = header.substr(0, header.find("\r\n"));
  if (line.size() > 512) line = line.substr(0, 512);
  std::string text;
  const size_t query = line.find('?');
  if (query == std::string_view::npos) {
    text = line;
  } else {
    const size_t end = line.find(' ', query);
    text = line.substr(0, query + 1);
    std::string_view parameters = line.substr(query + 1, end == std::string_view::npos ? end : end - query - 1);
    for (bool first = true; !parameters.empty(); first = false) {
      const size_t amp = parameters.find('&');
      if (!first) text += '&';
      text += parameters.substr(0, std::min(amp, parameters.find('=')));
      if (amp == std::string_view::npos) break;
      parameters.remove_prefix(amp + 1);
    }
    if (end != std::string_view::npos) text += line.substr(end);
  }
  // Control characters become '?' so that nothing in the request can split or disguise a line of
  // the trace.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}
