// Which peers the relay may contact. The relay sends the peer credential to every
// peer it asks, so an address from a request or a peer list is taken only as a
// dotted IPv4 unicast address (never a name to resolve), loopback only when the
// launcher's configuration allows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Four dotted decimal numbers (inet_pton's form: "127.1" is refused), not 0.0.0.0,
// not multicast (224.0.0.0/4), not 255.255.255.255; 127.0.0.0/8 only with
// `allowLoopback`.
bool IsAllowedPeerAddress(std::string_view ip, bool allowLoopback);

// A port written as 1 to 5 decimal digits with a value of 1 to 65535.
std::optional<uint16_t> ParsePeerPort(std::string_view text);

// A port given as a number: 1 to 65535.
bool IsPeerPortNumber(int64_t port);
