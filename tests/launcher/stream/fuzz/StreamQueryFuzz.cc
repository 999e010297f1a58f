// Fuzz target: the player's stream query and the peers' header lines built from
// the player's header. Whatever comes in, nothing that can break a line reaches the
// peers, and a query taken names a peer the address rules accept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "launcher/stream/PeerAddress.h"
#include "launcher/stream/StreamQuery.h"
#include "launcher/stream/StreamRequestBuilder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const StreamQuery query = ParseStreamQuery(input, false);
  if (query.IsValid() && (!IsAllowedPeerAddress(query.ip, false) || query.port == 0 || query.size < 0)) abort();
  StreamQuery peer;
  peer.file = "77_1000";
  peer.size = 1000;
  peer.ip = "10.0.0.5";
  peer.port = 8080;
  for (const std::string& line : BuildPeerHeaderLines(peer, "user:pw", input)) {
    const std::string_view text(line.data(), line.size() - 2);
    if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) abort();
    for (const char c : text) {
      if (c == '\r' || c == '\n' || c == '\0') abort();
    }
  }
  return 0;
}
