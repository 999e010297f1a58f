/*
 * Tests the passive-mode helpers. PasvTextOf pulls out the text between parentheses, and
 * ParsePasvText turns six comma-separated decimal bytes into a host and a port. ChooseDataTarget
 * then picks where the data connection goes. It uses the control connection's peer, with an
 * IPv4-mapped IPv6 peer given in plain IPv4 form, unless the caller asks for the reply's address.
 * The port comes from the reply in every case shown.
 */
#include "foundation/ftp/PasvReply.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(PasvReplyTest, TakesTheTextBetweenTheParentheses) {
  EXPECT_EQ(PasvTextOf("227 Entering Passive Mode (10,0,0,5,19,137)."), "10,0,0,5,19,137");
  // A ')' before the first '(' does not end the text.
  EXPECT_EQ(PasvTextOf("227 x) then (1,2,3,4,5,6)"), "1,2,3,4,5,6");
  EXPECT_EQ(PasvTextOf("227 ()"), "");
  EXPECT_FALSE(PasvTextOf("227 Entering Passive Mode 10,0,0,5,19,137"));
  EXPECT_FALSE(PasvTextOf("227 Entering Passive Mode (10,0,0,5,19,137"));
}

// The port is the fifth number times 256 plus the sixth: 19 * 256 + 137 = 5001, 195 * 256 + 80 =
// 50000, and 4 * 256 + 1 = 1025.
TEST(PasvReplyTest, ParsesSixNumbersEachAByte) {
  const struct {
    std::string text;
    std::optional<std::string> host;
    uint16_t port;
  } cases[] = {
      {"10,0,0,5,19,137", "10.0.0.5", 5001},
      {"192,168,1,20,195,80", "192.168.1.20", 50000},
      {" 127, 0, 0, 1, 4, 1 ", "127.0.0.1", 1025},
      {"0,0,0,0,255,255", "0.0.0.0", 65535},
      {"256,0,0,1,4,1", std::nullopt, 0},
      {"1,2,3,4,5,256", std::nullopt, 0},
      {"1,2,3,4,99999999999999999999,1", std::nullopt, 0},
      {"1,2,3,4,-1,5", std::nullopt, 0},
      {"1,2,3,4,5", std::nullopt, 0},
      {"1,2,3,4,5,6,7", std::nullopt, 0},
      {"1,2,3,4,,5", std::nullopt, 0},
      {"1,2,3,4,5,6x", std::nullopt, 0},
      {"0x1,2,3,4,5,6", std::nullopt, 0},
      {"1,2,3,4,0,0", std::nullopt, 0},  // port 0 cannot be connected to
      {"", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto pasv = ParsePasvText(c.text);
    // ASSERT, so the dereference of c.host below only runs when both sides agree that an address
    // exists.
    ASSERT_EQ(pasv.has_value(), c.host.has_value()) << c.text;
    if (!pasv) continue;
    EXPECT_EQ(pasv->HostText(), *c.host) << c.text;
    EXPECT_EQ(pasv->port, c.port) << c.text;
  }
}

TEST(PasvReplyTest, DataGoesToTheControlPeerUnlessTheReplyAddressIsTrusted) {
  const PasvAddress pasv = *ParsePasvText("10,0,0,5,19,137");
  const struct {
    std::string peer;
    bool useReplyAddress;
    std::string address;
  } cases[] = {
      {"127.0.0.1", false, "127.0.0.1"},
      {"203.0.113.9", false, "203.0.113.9"},
      {"::ffff:192.0.2.7", false, "192.0.2.7"},
      {"::1", false, "::1"},
      {"203.0.113.9", true, "10.0.0.5"},
      {"", false, ""},  // no peer known: no target
  };
  for (const auto& c : cases) {
    const FtpDataTarget target = ChooseDataTarget(pasv, c.peer, c.useReplyAddress);
    EXPECT_EQ(target.address, c.address) << c.peer;
    // The port 5001 from the reply stays even when the address is the peer's, or empty because no
    // peer is known.
    EXPECT_EQ(target.port, 5001) << c.peer;
  }
}

}  // namespace
