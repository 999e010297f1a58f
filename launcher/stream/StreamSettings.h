// The stream relay's part of the launcher's configuration: where the seed server,
// the tracker and the CDN host are, the credentials the seed server and the peers
// accept, whether peers may be on loopback, and how long a silent peer is waited for.
// The credentials are secrets: never traced or shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class ConfigFile;
}

// An HTTP endpoint given as host[:port] (port 80 when none); an empty host is not asked.
struct StreamHost {
  std::string host;
  uint16_t port = 80;

  bool IsSet() const { return !host.empty(); }
  // The Host header's value: the name, with ":port" unless the port is 80.
  std::string HostHeader() const;
};

// "name", "name:port" or "http://name[:port]"; nothing when malformed (a port that is
// no number from 1 to 65535, a name with a slash, space or control character).
// An empty text gives an empty host.
std::optional<StreamHost> ParseStreamHost(std::string_view text);

struct StreamSettings {
  static constexpr uint32_t kDefaultStallSeconds = 10;
  static constexpr uint32_t kConnectTimeoutMs = 5000;
  static constexpr uint32_t kExchangeTimeoutMs = 15000;

  StreamHost seedHost;              // stream_seed_host
  StreamHost trackerHost;           // stream_tracker_host
  StreamHost cdnHost;               // stream_cdn_host
  std::string seedCredential;       // stream_seed_credential: "user:password"
  std::string peerCredential;       // stream_peer_credential: "user:password"
  bool allowLoopbackPeers = false;  // stream_allow_loopback_peers
  uint32_t stallSeconds = kDefaultStallSeconds;  // stream_stall_seconds
  // The seed, tracker and CDN requests: connecting, then the whole exchange.
  uint32_t connectTimeoutMs = kConnectTimeoutMs;
  uint32_t exchangeTimeoutMs = kExchangeTimeoutMs;
};

// Reads the stream keys of the launcher's configuration. Nothing, with *error naming
// the key (never its value), when one is malformed.
std::optional<StreamSettings> ReadStreamSettings(const platform::ConfigFile& config, std::string* error);
