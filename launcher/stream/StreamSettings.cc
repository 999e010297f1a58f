#include "launcher/stream/StreamSettings.h"

#include "launcher/stream/PeerAddress.h"
#include "platform/storage/ConfigFile.h"

namespace {

constexpr std::string_view kHttpPrefix = "http://";

bool IsHostCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  // This rejects spaces, control characters, DEL and "/", "?", "#" and "@", so a host value cannot
  // carry a path, query, fragment or user part.
  return u > 0x20 && u < 0x7F && c != '/' && c != '?' && c != '#' && c != '@';
}

std::optional<uint32_t> ReadSeconds(std::string_view text) {
  // At most six digits keeps the value under 1000000, well within uint32. Zero is refused, so the
  // stall time is never zero.
  if (text.empty() || text.size() > 6) return std::nullopt;
  uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0) return std::nullopt;
  return value;
}

}  // namespace

std::string StreamHost::HostHeader() const {
  // Port 80 is left out of the Host value; any other port is appended, e.g. a name at 8080 gives
  // "name:8080".
  if (port == 80) return host;
  return host + ":" + std::to_string(port);
}

std::optional<StreamHost> ParseStreamHost(std::string_view text) {
  if (text.substr(0, kHttpPrefix.size()) == kHttpPrefix) text.remove_prefix(kHttpPrefix.size());
  StreamHost host;
  if (text.empty()) return host;
  // The split is at the last colon. Because the name may not contain ":", a value like "a:b:80"
  // fails instead of being read as a name with a colon.
  const size_t colon = text.rfind(':');
  std::string_view name = text;
  if (colon != std::string_view::npos) {
    const std::optional<uint16_t> port = ParsePeerPort(text.substr(colon + 1));
    if (!port) return std::nullopt;
    host.port = *port;
    name = text.substr(0, colon);
  }
  if (name.empty()) return std::nullopt;
  for (const char c : name) {
    if (!IsHostCharacter(c) || c == ':') return std::nullopt;
  }
  host.host = std::string(name);
  return host;
}

std::optional<StreamSettings> ReadStreamSettings(const platform::ConfigFile& config, std::string* error) {
  StreamSettings settings;
  const auto fail = [error](const char* key) -> std::optional<StreamSettings> {
    if (error) *error = std::string(key) + " is malformed";
    return std::nullopt;
  };
  const struct {
    const char* key;
    StreamHost* host;
  } hosts[] = {{"stream_seed_host", &settings.seedHost},
               {"stream_tracker_host", &settings.trackerHost},
               {"stream_cdn_host", &settings.cdnHost}};
  for (const auto& entry : hosts) {
    const std::optional<StreamHost> host = ParseStreamHost(config.Get(entry.key));
    if (!host) return fail(entry.key);
    *entry.host = *host;
  }
  settings.seedCredential = config.Get("stream_seed_credential");
  settings.peerCredential = config.Get("stream_peer_credential");
  // An absent key reads as "0". Only "0" and "1" are accepted, so values like "yes" or "true"
  // fail.
  const std::string loopback = config.Get("stream_allow_loopback_peers", "0");
  if (loopback != "0" && loopback != "1") return fail("stream_allow_loopback_peers");
  settings.allowLoopbackPeers = loopback == "1";
  // Without the key, the stall time keeps the default from StreamSettings.
  if (config.Has("stream_stall_seconds")) {
    const std::optional<uint32_t> stall = ReadSeconds(config.Get("stream_stall_seconds"));
    if (!stall) return fail("stream_stall_seconds");
    settings.stallSeconds = *stall;
  }
  return settings;
}
