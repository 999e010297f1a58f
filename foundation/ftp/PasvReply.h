// The 227 reply of PASV and where the data connection goes. The reply names an
// address and a port as six numbers h1,h2,h3,h4,p1,p2; each must be a decimal
// number 0..255. The data connection goes to the control connection's peer with
// the reply's port unless a setting trusts the reply's own address: a server (or
// anyone able to alter its replies) must not be able to point the client's data
// at a third host.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct PasvAddress {
  std::array<uint8_t, 4> host{};
  uint16_t port = 0;

  std::string HostText() const;  // dotted decimal
};

struct FtpDataTarget {
  std::string address;  // numeric IPv4 or IPv6 text
  uint16_t port = 0;
};

// The text between the first "(" of a 227 line and the first ")" after it; nothing
// when the line lacks either.
std::optional<std::string_view> PasvTextOf(std::string_view replyLine);

// Parses "h1,h2,h3,h4,p1,p2" (blanks around a number allowed). Nothing unless there
// are exactly six numbers, each 0..255, and the port is not 0.
std::optional<PasvAddress> ParsePasvText(std::string_view text);

// The data connection's address: `controlPeer` (the control connection's peer,
// numeric) with the reply's port, or the reply's own address when
// `useReplyAddress` is set. An empty address when neither is usable.
FtpDataTarget ChooseDataTarget(const PasvAddress& pasv, std::string_view controlPeer, bool useReplyAddress);
