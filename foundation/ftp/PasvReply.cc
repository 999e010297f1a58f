/*
 * Reads the address in a PASV reply and picks the data connection's target. PasvTextOf cuts out
 * the numbers, ParsePasvText checks and splits them, and ChooseDataTarget decides whose address is
 * used with the reply's port.
 */
#include "foundation/ftp/PasvReply.h"

#include <boost/asio/ip/address.hpp>

std::string PasvAddress::HostText() const {
  // The bytes are promoted to int, so they print as numbers and not as characters.
  return std::to_string(host[0]) + "." + std::to_string(host[1]) + "." + std::to_string(host[2]) + "." +
         std::to_string(host[3]);
}

std::optional<std::string_view> PasvTextOf(std::string_view replyLine) {
  const size_t open = replyLine.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = replyLine.find(')', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  // For "227 Entering Passive Mode (10,0,0,5,19,137)." this gives "10,0,0,5,19,137".
  return replyLine.substr(open + 1, close - open - 1);
}

namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A decimal number 0..255 of one to three digits.
std::optional<uint8_t> ParseByte(std::string_view s) {
  s = TrimBlanks(s);
  // Allowing three digits at most keeps the value below 1000, so it cannot overflow; "007" is
  // accepted as 7.
  if (s.empty() || s.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 255) return std::nullopt;
  return static_cast<uint8_t>(value);
}

}  // namespace

std::optional<PasvAddress> ParsePasvText(std::string_view text) {
  std::array<uint8_t, 6> numbers{};
  size_t count = 0;
  for (;;) {
    const size_t comma = text.find(',');
    // This is reached with six numbers already read and text still left, so a seventh number fails
    // the parse.
    if (count == numbers.size()) return std::nullopt;
    const auto number = ParseByte(text.substr(0, comma));
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (count != numbers.size()) return std::nullopt;
  PasvAddress pasv;
  for (size_t i = 0; i < 4; ++i) pasv.host[i] = numbers[i];
  // For example, "...,19,137" gives 19*256+137 = 5001.
  pasv.port = static_cast<uint16_t>(numbers[4] * 256 + numbers[5]);
  if (pasv.port == 0) return std::nullopt;
  return pasv;
}

FtpDataTarget ChooseDataTarget(const PasvAddress& pasv, std::string_view controlPeer, bool useReplyAddress) {
  if (useReplyAddress) return {pasv.HostText(), pasv.port};
  boost::system::error_code error;
  auto peer = boost::asio::ip::make_address(std::string(controlPeer), error);
  if (error) return {"", pasv.port};
  if (peer.is_v6() && peer.to_v6().is_v4_mapped()) {
    peer = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, peer.to_v6());
  }
  return {peer.to_string(), pasv.port};
}
