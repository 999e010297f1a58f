/*
 * Checks peer addresses and ports; an address goes through inet_pton and is tested in host byte
 * order against the refused ranges.
 */
#include "launcher/stream/PeerAddress.h"

#include <arpa/inet.h>

#include <string>

bool IsAllowedPeerAddress(std::string_view ip, bool allowLoopback) {
  if (ip.empty() || ip.size() > 15) return false;
  const std::string text(ip);
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  const uint32_t value = ntohl(address.s_addr);
  if (value == 0 || value == 0xFFFFFFFFu) return false;
  if ((value >> 28) == 0xE) return false;  // multicast
  if ((value >> 24) == 127) return allowLoopback;
  return true;
}

std::optional<uint16_t> ParsePeerPort(std::string_view text) {
  // Five digits at most keep the sum below 100000: "00080" gives 80, while "0" and "65536" are
  // refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (!IsPeerPortNumber(value)) return std::nullopt;
  return static_cast<uint16_t>(value);
}

bool IsPeerPortNumber(int64_t port) { return port >= 1 && port <= 65535; }
