// The records of one stream: what the player asked for (the request the relay turns
// into block requests), one peer, and the stream information of a file (its first
// peer and the peers the tracker and the CDN host list).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Peer kinds; also the connect kind a peer session is started with.
enum PeerKind : int32_t {
  PEER_KIND_NONE = 0,
  PEER_KIND_FIRST = 2,   // the peer named by the player's request
  PEER_KIND_LISTED = 3,  // a peer listed by the tracker or the CDN host
};

struct _STREAM_REQUEST {
  std::string peerAddress;  // dotted IPv4 of the first peer
  std::string file;         // "<id>_<size>": the cache key and the seed name
  // Complete header lines ("...\r\n"), request line first, without a Range line and
  // without the closing empty line: each block request adds its own range.
  std::vector<std::string> headerLines;
  int32_t port = 0;
  int64_t rangeStart = 0;
  int64_t rangeEnd = 0;  // the last byte the answer carries
  int64_t size = 0;
  int64_t contentLength = 0;
};

struct _PEER_INFO {
  std::string ip;
  int32_t port = 0;
  int32_t kind = PEER_KIND_NONE;

  bool SameAddress(const _PEER_INFO& other) const { return ip == other.ip && port == other.port; }
};

struct _GRID_INFO {
  std::string firstPeerAddress;
  int32_t firstPeerPort = 0;
  std::string file;
  std::vector<_PEER_INFO> peers;  // the tracker's, then the CDN host's, all listed
};
