// Machine identity: the MAC address text of the network adapter in use, the client
// key sent with every login (an MD5 of that text and the tick count), and the
// program's own file version text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One network adapter as the selection sees it (on Windows, an IP_ADAPTER_INFO).
struct NetworkAdapter {
  std::string name;              // interface name, e.g. "eth0"
  unsigned type = 0;             // ARPHRD_* hardware type
  std::vector<uint8_t> address;  // hardware address bytes
  bool isVirtual = false;        // its device lies under /sys/devices/virtual
  std::vector<std::string> ipv4; // its IPv4 addresses as dotted text
};

// The adapters of this machine in interface-index order, from getifaddrs (AF_PACKET
// entries give the hardware type and address, AF_INET entries the IPv4 addresses,
// an alias label "eth0:1" counting for "eth0") and /sys/class/net/<name> (a device
// whose real path lies under /sys/devices/virtual is virtual). Empty on failure.
std::vector<NetworkAdapter> ListNetworkAdapters();

// True when `adapter` may give the machine's address: Ethernet or 802.11 with a
// 6-byte address, not virtual, with an IPv4 address other than "0.0.0.0".
bool IsQualifyingAdapter(const NetworkAdapter& adapter);

// "%02X:%02X:%02X:%02X:%02X:%02X" of the LAST qualifying adapter of `adapters`, or
// an empty text when none qualifies.
std::string SelectMacAddress(const std::vector<NetworkAdapter>& adapters);

// SelectMacAddress(ListNetworkAdapters()).
std::string GetMacAddress();

// The client key for a given address text and tick: the lower-case MD5 hex of the
// address text immediately followed by the tick in decimal, as UTF-16.
std::u16string MakeMachineIdFrom(std::string_view macAddress, uint32_t tick);

// The client key of the login job: MakeMachineIdFrom(GetMacAddress(), TickCount()).
// Differs at every call as the tick changes.
std::u16string MakeMachineId();

// "%d.%d.%d.%d" of a dotted version text: its first four numeric components, each
// missing or unreadable one taken as 0 (e.g. "1.2" -> "1.2.0.0").
std::u16string FormatFileVersion(std::string_view version);

// The running program's version (VELLICORE_VERSION, the project version) as
// "%d.%d.%d.%d".
std::u16string GetOwnFileVersion();
