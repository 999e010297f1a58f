/*
 * Reads the web-API settings from the configuration file and checks the host text. Text keys are
 * copied as they stand. Numbers and switches are taken only when they parse, so a bad value keeps
 * the struct's default. SplitWebHost is the check a host text passes before it is put into a URL.
 */
#include "foundation/webapi/WebApiSettings.h"

#include <charconv>

#include "platform/storage/ConfigFile.h"

namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool IsV6Char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// from_chars must consume the whole text and accepts no sign or white space. So "+5", " 5", "5x",
// "0" and any value above max all fail; for example "65536" with max 65535 is refused.
bool ParsePositive(std::string_view text, uint64_t max, uint64_t& out) {
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > max) return false;
  out = value;
  return true;
}

void LoadNumber(const platform::ConfigFile& config, const char* key, uint32_t& field) {
  uint64_t value = 0;
  if (config.Has(key) && ParsePositive(config.Get(key), UINT32_MAX, value)) field = static_cast<uint32_t>(value);
}

// Any other text, such as "yes" or "TRUE", leaves the field as it was.
void LoadSwitch(const platform::ConfigFile& config, const char* key, bool& field) {
  if (!config.Has(key)) return;
  const std::string value = config.Get(key);
  if (value == "true" || value == "1") field = true;
  if (value == "false" || value == "0") field = false;
}

}  // namespace

WebApiSettings LoadWebApiSettings(const platform::ConfigFile& config) {
  WebApiSettings settings;
  settings.host = config.Get(kWebApiHostKey);
  settings.caFile = config.Get(kWebApiCaFileKey);
  settings.crlFile = config.Get(kWebApiCrlFileKey);
  LoadSwitch(config, kWebApiRequireOcspStapleKey, settings.requireOcspStaple);
  // The default agent text is passed as the fallback, so a missing key keeps it.
  settings.userAgent = config.Get(kWebApiUserAgentKey, settings.userAgent);
  LoadNumber(config, kWebApiConnectTimeoutKey, settings.connectTimeoutMs);
  LoadNumber(config, kWebApiLowSpeedKey, settings.lowSpeedSeconds);
  LoadNumber(config, kWebApiStopGraceKey, settings.stopGraceMs);
  return settings;
}

bool SplitWebHost(std::string_view text, std::string& name, uint16_t& port) {
  std::string_view host = text;
  std::string_view portText;
  // Bracketed form: the inside must be non-empty and made only of hex digits, ':' and '.', and
  // only ":port" may follow the ']'. For example "[::1]:8443" gives name "[::1]" and port 8443.
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : text.substr(1, close - 1)) {
      if (!IsV6Char(c)) return false;
    }
    host = text.substr(0, close + 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      portText = rest.substr(1);
      if (portText.empty()) return false;
    }
  } else {
    // Otherwise the first ':' splits the text, so a second colon lands in the port text and fails
    // the parse. For example "a:1:2" is refused, and so is ":80" for its empty name.
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
      host = text.substr(0, colon);
      portText = text.substr(colon + 1);
      if (portText.empty()) return false;
    }
    if (host.empty()) return false;
    for (char c : host) {
      if (!IsNameChar(c)) return false;
    }
  }
  // Without a port text the default 443 stands. An empty text after ':' was already refused above.
  uint64_t value = 443;
  if (!portText.empty() && !ParsePositive(portText, 65535, value)) return false;
  // The outputs are written only on success, so a refused text leaves name and port unchanged.
  name.assign(host);
  port = static_cast<uint16_t>(value);
  return true;
}
