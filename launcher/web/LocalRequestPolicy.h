// Who may talk to the launcher. It listens on 127.0.0.1 only, but a web page of any
// site can still aim a browser at it, so:
// - every request must name the launcher itself in Host (127.0.0.1:port or
//   localhost:port), which defeats DNS rebinding;
// - a browser's WebSocket upgrade or polling handshake must come from an allowed
//   web origin; a request without Origin comes from a local program and is served;
// - a JSONP call or a POST of a result is refused when its Origin or Referer names
//   an origin outside the list;
// - a JSONP callback must be a script name, never script text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CLocalRequestPolicy {
 public:
  // The longest Origin the handshakes take.
  static constexpr size_t kMaxOriginLength = 99;

  CLocalRequestPolicy() = default;
  // `allowedOrigins`: "scheme://host[:port]" entries, compared without regard to case.
  CLocalRequestPolicy(uint16_t port, const std::vector<std::string>& allowedOrigins);

  uint16_t Port() const { return port_; }

  // The request header has exactly one Host, and it names this launcher.
  bool HostAllowed(std::string_view header) const;
  // Each Origin (any number, none included) is on the list and not over-long.
  bool HandshakeOriginAllowed(std::string_view header) const;
  // Each Origin and the origin of each Referer is on the list.
  bool PageOriginsAllowed(std::string_view header) const;
  // Whether the request names its page at all (an Origin or a Referer header). A page of
  // any site can load a script without either, so calls that act need one.
  static bool NamesItsPage(std::string_view header);

  bool IsAllowedOrigin(std::string_view origin) const;

 private:
  uint16_t port_ = 0;
  std::vector<std::string> allowedOrigins_;  // lower case, no trailing "/"
};

// "scheme://authority" of an absolute URL, lower-cased; empty when `url` has none.
std::string OriginOfUrl(std::string_view url);

// A script name: identifiers joined by dots ("cb", "jQuery1_2", "a.b._0"), at most
// 128 characters.
bool IsJsonpCallbackName(std::string_view name);

// Splits a settings text of origins at commas and white space.
std::vector<std::string> SplitOriginList(std::string_view text);
