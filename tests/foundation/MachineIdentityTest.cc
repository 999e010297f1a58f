/*
 * Tests how a machine identity is derived. SelectMacAddress picks a hardware address from a list
 * of NetworkAdapter records, and GetMacAddress applies it to the live list from
 * ListNetworkAdapters. MakeMachineIdFrom hashes an address and a tick value into a lower-case MD5
 * hex id, and FormatFileVersion pads or trims a dotted version to four numbers. The pure functions
 * are driven by table cases; the live ones are only checked for shape, since their results depend
 * on the host.
 */
#include "foundation/MachineIdentity.h"

#include <gtest/gtest.h>
#include <net/if_arp.h>

#include <regex>
#include <string>
#include <vector>

#include "foundation/MD5.h"
#include "platform/Utf.h"

namespace {

// Builds an adapter record that by default is a real Ethernet device, so each case states only
// what differs.
NetworkAdapter Adapter(std::string name, std::vector<uint8_t> address, std::vector<std::string> ipv4,
                       bool isVirtual = false, unsigned type = ARPHRD_ETHER) {
  NetworkAdapter a;
  a.name = std::move(name);
  a.type = type;
  a.address = std::move(address);
  a.isVirtual = isVirtual;
  a.ipv4 = std::move(ipv4);
  return a;
}

const std::vector<uint8_t> kMacA = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
const std::vector<uint8_t> kMacB = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x0f};
const std::vector<uint8_t> kMacC = {0x02, 0x42, 0xac, 0x11, 0x00, 0x02};

TEST(MachineIdentityTest, SelectsTheLastQualifyingAdapter) {
  const struct {
    const char* what;
    std::vector<NetworkAdapter> adapters;
    std::string expected;
  } cases[] = {
      {"none at all", {}, ""},
      {"one wired adapter", {Adapter("eth0", kMacA, {"192.168.0.10"})}, "00:1A:2B:3C:4D:5E"},
      {"last qualifying wins",
       {Adapter("eth0", kMacA, {"192.168.0.10"}), Adapter("wlan0", kMacB, {"10.0.0.7"})},
       "DE:AD:BE:EF:00:0F"},
      {"a later non-qualifying adapter does not reset the choice",
       {Adapter("eth0", kMacA, {"192.168.0.10"}), Adapter("eth1", kMacB, {})},
       "00:1A:2B:3C:4D:5E"},
      {"virtual is never chosen, even when the only one with an address",
       {Adapter("eth0", kMacA, {}), Adapter("docker0", kMacC, {"172.17.0.1"}, true)},
       ""},
      {"virtual is skipped for an earlier real one",
       {Adapter("eth0", kMacA, {"192.168.0.10"}), Adapter("veth1", kMacC, {"172.17.0.1"}, true)},
       "00:1A:2B:3C:4D:5E"},
      {"0.0.0.0 only does not qualify", {Adapter("eth0", kMacA, {"0.0.0.0"})}, ""},
      {"0.0.0.0 beside a real address qualifies", {Adapter("eth0", kMacA, {"0.0.0.0", "10.1.2.3"})},
       "00:1A:2B:3C:4D:5E"},
      {"no IPv4 address does not qualify", {Adapter("eth0", kMacA, {})}, ""},
      {"a 5-byte address does not qualify", {Adapter("eth0", {1, 2, 3, 4, 5}, {"10.0.0.1"})}, ""},
      {"an 8-byte address does not qualify", {Adapter("ib0", {1, 2, 3, 4, 5, 6, 7, 8}, {"10.0.0.1"})}, ""},
      {"an empty address does not qualify", {Adapter("tun0", {}, {"10.8.0.1"})}, ""},
      {"loopback does not qualify", {Adapter("lo", {0, 0, 0, 0, 0, 0}, {"127.0.0.1"}, true, ARPHRD_LOOPBACK)}, ""},
      {"another hardware type does not qualify",
       {Adapter("eth0", kMacA, {"192.168.0.10"}), Adapter("sit0", kMacB, {"10.0.0.1"}, false, ARPHRD_SIT)},
       "00:1A:2B:3C:4D:5E"},
      {"raw 802.11 counts as 802.11", {Adapter("mon0", kMacB, {"10.0.0.1"}, false, ARPHRD_IEEE80211)},
       "DE:AD:BE:EF:00:0F"},
  };
  // In these cases an adapter qualifies when it is not virtual, has a 6-byte address, an Ethernet
  // or 802.11 type, and an IPv4 address other than 0.0.0.0. The last qualifying one in list order
  // wins, printed as colon-separated upper-case hex, and none gives an empty string.
  for (const auto& c : cases) EXPECT_EQ(SelectMacAddress(c.adapters), c.expected) << c.what;
}

TEST(MachineIdentityTest, GetMacAddressIsEmptyOrSixUpperCaseHexBytes) {
  const std::string mac = GetMacAddress();
  EXPECT_TRUE(mac.empty() || std::regex_match(mac, std::regex("([0-9A-F]{2}:){5}[0-9A-F]{2}"))) << mac;
  // GetMacAddress must equal a selection from a fresh listing, so the test relies on the adapters
  // not changing between the two calls.
  EXPECT_EQ(mac, SelectMacAddress(ListNetworkAdapters()));
}

TEST(MachineIdentityTest, ListsLoopbackAsAVirtualAdapterWithItsAddress) {
  const auto adapters = ListNetworkAdapters();
  for (const auto& a : adapters) {
    if (a.name != "lo") continue;
    EXPECT_TRUE(a.isVirtual);
    EXPECT_EQ(a.type, static_cast<unsigned>(ARPHRD_LOOPBACK));
    // Loopback is excluded on two counts here, being marked virtual and having the loopback type.
    EXPECT_FALSE(IsQualifyingAdapter(a));
    return;
  }
  // Reached only when no adapter is named lo, as in an isolated network namespace.
  GTEST_SKIP() << "no loopback adapter in this network namespace";
}

TEST(MachineIdentityTest, MachineIdWithoutAdapterIsTheMd5OfTheTickDigits) {
  // The tick is appended as decimal text with no padding, so 1234 hashes the text "1234"; an empty
  // address adds nothing before it.
  EXPECT_EQ(MakeMachineIdFrom("", 1234), u"81dc9bdb52d04dc20036dbd8313ed055");
  EXPECT_EQ(MakeMachineIdFrom("", 0), platform::Utf8ToUtf16(CMD5::StringHash(std::string("0"))));
  // 4294967295 is the largest 32-bit unsigned value, so this checks that the tick is printed
  // unsigned.
  EXPECT_EQ(MakeMachineIdFrom("", 4294967295u), platform::Utf8ToUtf16(CMD5::StringHash(std::string("4294967295"))));
}

TEST(MachineIdentityTest, MachineIdHashesTheAddressFollowedByTheTick) {
  EXPECT_EQ(MakeMachineIdFrom("00:1A:2B:3C:4D:5E", 987654),
            platform::Utf8ToUtf16(CMD5::StringHash(std::string("00:1A:2B:3C:4D:5E987654"))));
}

TEST(MachineIdentityTest, MakeMachineIdIsThirtyTwoLowerCaseHexDigits) {
  const std::string id = platform::Utf16ToUtf8(MakeMachineId());
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
}

TEST(MachineIdentityTest, FormatsFileVersionsWithFourComponents) {
  const struct {
    const char* in;
    const char16_t* out;
  } cases[] = {
      {"1.0.0.0", u"1.0.0.0"}, {"1.2.3.4", u"1.2.3.4"}, {"2.5", u"2.5.0.0"},  {"7", u"7.0.0.0"},
      {"", u"0.0.0.0"},        {"1.2.3.4.5", u"1.2.3.4"}, {"3.x.1", u"3.0.1.0"}, {"10.20.300.4000", u"10.20.300.4000"},
  };
  // Missing components become 0, a fifth and later ones are dropped, and a non-numeric component
  // such as x reads as 0.
  for (const auto& c : cases) EXPECT_EQ(FormatFileVersion(c.in), c.out) << c.in;
}

TEST(MachineIdentityTest, OwnFileVersionIsFourNumbers) {
  const std::string version = platform::Utf16ToUtf8(GetOwnFileVersion());
  EXPECT_TRUE(std::regex_match(version, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+"))) << version;
}

}  // namespace
