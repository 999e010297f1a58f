// Fuzz target: a tracker's or CDN host's peer list. Every peer taken is a listed
// peer at an address and port the rules accept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "launcher/stream/PeerAddress.h"
#include "launcher/stream/PeerListReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<_PEER_INFO> peers;
  ParsePeerListReply(std::string_view(reinterpret_cast<const char*>(data), size), false, peers);
  for (const _PEER_INFO& peer : peers) {
    if (peer.kind != PEER_KIND_LISTED || !IsAllowedPeerAddress(peer.ip, false) || !IsPeerPortNumber(peer.port)) abort();
  }
  return 0;
}
