/*
 * The policy keeps the port and an origin list that is lower-cased with trailing slashes removed.
 * Request origins are normalized the same way before comparing, and each check reads header fields
 * through HeaderValues.
 */
#include "launcher/web/LocalRequestPolicy.h"

#include <algorithm>

#include "launcher/web/HttpText.h"

namespace {

std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string NormalizedOrigin(std::string_view origin) {
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  return Lowered(origin);
}

bool IsIdentifierStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool IsIdentifierPart(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

CLocalRequestPolicy::CLocalRequestPolicy(uint16_t port, const std::vector<std::string>& allowedOrigins)
    : port_(port) {
  for (const std::string& origin : allowedOrigins) {
    std::string normalized = NormalizedOrigin(origin);
    // Entries that normalize to nothing, such as "" or "/", are dropped.
    if (!normalized.empty()) allowedOrigins_.push_back(std::move(normalized));
  }
}

bool CLocalRequestPolicy::HostAllowed(std::string_view header) const {
  const std::vector<std::string_view> hosts = HeaderValues(header, "Host");
  // Port 0, the default-constructed state, refuses every request, as does a missing or repeated
  // Host.
  if (hosts.size() != 1 || port_ == 0) return false;
  const std::string port = std::to_string(port_);
  std::string address = "127.0.0.1:";
  address += port;
  std::string name = "localhost:";
  name += port;
  return EqualsNoCase(hosts.front(), address) || EqualsNoCase(hosts.front(), name);
}

bool CLocalRequestPolicy::IsAllowedOrigin(std::string_view origin) const {
  // An empty origin never matches, including what OriginOfUrl returns for a Referer without a
  // scheme.
  if (origin.empty()) return false;
  const std::string normalized = NormalizedOrigin(origin);
  return std::find(allowedOrigins_.begin(), allowedOrigins_.end(), normalized) != allowedOrigins_.end();
}

bool CLocalRequestPolicy::HandshakeOriginAllowed(std::string_view header) const {
  for (const std::string_view origin : HeaderValues(header, "Origin")) {
    // With no Origin header the loop never runs and the handshake is allowed.
    if (origin.size() > kMaxOriginLength || !IsAllowedOrigin(origin)) return false;
  }
  return true;
}

bool CLocalRequestPolicy::PageOriginsAllowed(std::string_view header) const {
  for (const std::string_view origin : HeaderValues(header, "Origin")) {
    if (!IsAllowedOrigin(origin)) return false;
  }
  for (const std::string_view referer : HeaderValues(header, "Referer")) {
    // Only the Referer's origin is compared; its path and query are not.
    if (!IsAllowedOrigin(OriginOfUrl(referer))) return false;
  }
  return true;
}

bool CLocalRequestPolicy::NamesItsPage(std::string_view header) {
  return !HeaderValues(header, "Origin").empty() || !HeaderValues(header, "Referer").empty();
}

std::string OriginOfUrl(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return std::string();
  const size_t end = url.find_first_of("/?#", scheme + 3);
  const std::string_view origin = url.substr(0, end);
  if (origin.size() == scheme + 3) return std::string();
  return Lowered(origin);
}

bool IsJsonpCallbackName(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  bool atStart = true;
  for (const char c : name) {
    if (c == '.') {
      if (atStart) return false;
      // A dot must follow an identifier, so "a..b" and ".a" fail; the final test rejects a
      // trailing dot as in "a.".
      atStart = true;
      continue;
    }
    // Digits may not start a part: "a1" passes, "1a" fails.
    if (atStart ? !IsIdentifierStart(c) : !IsIdentifierPart(c)) return false;
    atStart = false;
  }
  return !atStart;
}

std::vector<std::string> SplitOriginList(std::string_view text) {
  std::vector<std::string> origins;
  size_t i = 0;
  while (i < text.size()) {
    // Runs of commas, spaces and tabs count as one separator, so "a, b,,c" yields three entries
    // and no empty ones.
    const size_t start = text.find_first_not_of(", \t", i);
    if (start == std::string_view::npos) break;
    const size_t end = text.find_first_of(", \t", start);
    origins.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    i = end == std::string_view::npos ? text.size() : end;
  }
  return origins;
}
