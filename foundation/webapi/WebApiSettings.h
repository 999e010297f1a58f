// Where and how the clients reach the service's web API: the host (with an optional
// port), an extra CA file (tests), the revocation checks, the User-Agent text and the
// request time-outs.
// Read from the clients' configuration file; tests fill the struct directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {
class ConfigFile;
}

// The agent text the service's servers have always seen from the clients.
inline constexpr char kDefaultWebApiUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko)";

struct WebApiSettings {
  std::string host;     // "name", "name:port", "[v6]" or "[v6]:port"; port 443 when none
  std::string caFile;   // PEM file of extra trust anchors; the system store is always used
  // PEM file of revocation lists; when set, the server's certificate is refused if its
  // issuer's list names it, and also when the file holds no list of its issuer.
  std::string crlFile;
  // Refuse a server that does not staple a good OCSP answer for its certificate.
  bool requireOcspStaple = false;
  std::string userAgent = kDefaultWebApiUserAgent;
  uint32_t connectTimeoutMs = 10000;  // TCP and TLS set-up
  uint32_t lowSpeedSeconds = 30;      // abort when under 1 byte/s arrives for this long
  // After its owner starts stopping, a running request may go on this long (so an
  // end-of-upload report in flight still arrives) before it is cancelled.
  uint32_t stopGraceMs = 10000;
};

// Configuration keys of the values above.
inline constexpr char kWebApiHostKey[] = "web_api_host";
inline constexpr char kWebApiCaFileKey[] = "web_api_ca_file";
inline constexpr char kWebApiCrlFileKey[] = "web_api_crl_file";
inline constexpr char kWebApiRequireOcspStapleKey[] = "web_api_require_ocsp_staple";
inline constexpr char kWebApiUserAgentKey[] = "web_api_user_agent";
inline constexpr char kWebApiConnectTimeoutKey[] = "web_api_connect_timeout_ms";
inline constexpr char kWebApiLowSpeedKey[] = "web_api_low_speed_seconds";
inline constexpr char kWebApiStopGraceKey[] = "web_api_stop_grace_ms";

// The settings named in `config`; a missing key keeps its default, and so does a
// number that is not a positive decimal or a switch that is not "true", "1", "false"
// or "0".
WebApiSettings LoadWebApiSettings(const platform::ConfigFile& config);

// Splits a host setting into the name (brackets kept around an IPv6 address) and
// the port. False for anything that could change the URL it is put in: an empty
// name, characters other than letters, digits, "-", "_" and "." (hex digits, ":" and "."
// inside brackets), a port outside 1..65535.
bool SplitWebHost(std::string_view text, std::string& name, uint16_t& port);
