/*
 * Builds the stream request record from a checked query. ResolveStreamRange fixes the byte range
 * that is answered, and BuildPeerHeaderLines produces the lines that every block request to a peer
 * starts with. Those lines are the relay's own request line, an optional Basic credential and the
 * peer's Host, followed by the player's header fields after a filter. A player's line survives
 * only if FieldName finds a token name and no control character, and IsDropped matches none of its
 * names, ignoring case.
 */
#include "launcher/stream/StreamRequestBuilder.h"

#include <algorithm>
#include <array>

#include "launcher/Codecs.h"
#include "launcher/web/HttpText.h"

namespace {

constexpr std::array<std::string_view, 8> kDroppedNames = {
    "Host", "Range", "Authorization", "Connection", "Keep-Alive", "Proxy-Connection", "TE", "Upgrade"};

bool IsTokenCharacter(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The name of a "Name: value" line, or empty when the line is not one.
std::string_view FieldName(std::string_view line) {
  const size_t colon = line.find(':');
  // A colon in the first position would mean an empty name, so the line is rejected.
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string_view name = line.substr(0, colon);
  if (!std::all_of(name.begin(), name.end(), IsTokenCharacter)) return {};
  for (const char c : line) {
    const auto u = static_cast<unsigned char>(c);
    // Tab is the only control character allowed. A stray CR or LF inside a line rejects it, so one
    // player line can never become two peer lines.
    if ((u < 0x20 && c != '\t') || u == 0x7F) return {};
  }
  return name;
}

bool IsDropped(std::string_view name) {
  return std::any_of(kDroppedNames.begin(), kDroppedNames.end(),
                     [name](std::string_view dropped) { return EqualsNoCase(name, dropped); });
}

}  // namespace

StreamRange ResolveStreamRange(int64_t size, int64_t rangeStart, int64_t rangeEnd) {
  StreamRange range;
  range.start = rangeStart;
  // Worked cases for size 1000: start 0 and end 0 give last 999 and length 1000; start 900 and end
  // 5000 give last 999 and length 100; start 1000 is unsatisfiable. An end of 0 always means open.
  if (rangeStart < 0 || rangeStart >= size) return range;
  if (rangeEnd != 0 && rangeEnd < rangeStart) return range;
  range.last = rangeEnd == 0 ? size - 1 : std::min(rangeEnd, size - 1);
  range.contentLength = range.last - range.start + 1;
  range.satisfiable = true;
  return range;
}

std::vector<std::string> BuildPeerHeaderLines(const StreamQuery& query, const std::string& peerCredential,
                                              std::string_view playerHeader) {
  std::vector<std::string> lines;
  // query.file has already passed the id and size checks, so it goes into the URL unescaped.
  lines.push_back("GET /_httpstream.mp4?file=" + query.file + " HTTP/1.1\r\n");
  if (!peerCredential.empty()) lines.push_back("Authorization: Basic " + Base64Encode(peerCredential) + "\r\n");
  lines.push_back("Host: " + query.ip + ":" + std::to_string(query.port) + "\r\n");
  // The player's lines after its request line, up to the empty line that ends them.
  size_t start = playerHeader.find("\r\n");
  while (start != std::string_view::npos) {
    start += 2;
    const size_t end = playerHeader.find("\r\n", start);
    if (end == std::string_view::npos || end == start) break;
    const std::string_view line = playerHeader.substr(start, end - start);
    const std::string_view name = FieldName(line);
    if (!name.empty() && !IsDropped(name)) lines.push_back(std::string(line) + "\r\n");
    start = end;
  }
  return lines;
}

_STREAM_REQUEST BuildStreamRequest(const StreamQuery& query, const StreamRange& range,
                                   const std::string& peerCredential, std::string_view playerHeader) {
  _STREAM_REQUEST request;
  request.peerAddress = query.ip;
  request.file = query.file;
  request.headerLines = BuildPeerHeaderLines(query, peerCredential, playerHeader);
  request.port = query.port;
  request.rangeStart = range.start;
  request.rangeEnd = range.last;
  request.size = query.size;
  request.contentLength = range.contentLength;
  return request;
}
