// Turning a checked player request into the stream request record: the byte range
// the answer announces (and the relay then delivers, exactly), and the header lines
// every block request to the peers starts with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/stream/StreamQuery.h"
#include "launcher/stream/StreamRequest.h"

struct StreamRange {
  bool satisfiable = false;  // false: answer 416 naming the size
  int64_t start = 0;
  int64_t last = 0;  // the last byte delivered
  int64_t contentLength = 0;
};

// The range of a file of `size` bytes for the player's Range values (end 0: open,
// as the request workers read it). The last byte is min(end, size - 1); a start at
// or past the end of the file, or an end before the start, cannot be satisfied.
StreamRange ResolveStreamRange(int64_t size, int64_t rangeStart, int64_t rangeEnd);

// The peers' header lines: our request line, the peer credential (when set), the
// peer's Host, then the player's own header lines but for its request line and the
// lines that belong to one connection or that we set ourselves (Host, Range,
// Authorization, Connection, Keep-Alive, Proxy-Connection, TE, Upgrade, any case).
// A player's line that is no well-formed "Name: value" (control characters, no name)
// is dropped, so nothing the player sends can add a line of its own.
std::vector<std::string> BuildPeerHeaderLines(const StreamQuery& query, const std::string& peerCredential,
                                              std::string_view playerHeader);

// The whole record for the stream.
_STREAM_REQUEST BuildStreamRequest(const StreamQuery& query, const StreamRange& range,
                                   const std::string& peerCredential, std::string_view playerHeader);
