/*
 * Builds a list of the machine's network adapters from getifaddrs, merging link-layer and IPv4
 * entries by interface name and marking virtual devices through sysfs. From that list it picks the
 * MAC text of the last qualifying adapter, hashes it with a tick count into the client key, and
 * formats a dotted version text into four integers.
 */
#include "foundation/MachineIdentity.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/MD5.h"
#include "platform/TickCount.h"
#include "platform/Utf.h"

#ifndef VELLICORE_VERSION
#define VELLICORE_VERSION "0.0.0.0"
#endif

namespace {

// True when /sys/class/net/<name> resolves to a device under /sys/devices/virtual
// (loopback, bridges, veth, tun/tap, docker...): Windows' "Virtual" description.
bool IsVirtualDevice(const std::string& name) {
  const std::string link = "/sys/class/net/" + name;
  // realpath with a null buffer returns memory from malloc, so std::free releases it; a name that
  // does not resolve counts as not virtual.
  std::unique_ptr<char, decltype(&std::free)> real(realpath(link.c_str(), nullptr), &std::free);
  if (!real) return false;
  static constexpr std::string_view kVirtual = "/sys/devices/virtual/";
  // For example, "lo" resolves to /sys/devices/virtual/net/lo and is virtual.
  return std::string_view(real.get()).starts_with(kVirtual);
}

// Linear search by name; a name not yet seen is appended, so its first sighting fixes its place in
// the list. The returned reference is only good until the next append.
NetworkAdapter& AdapterNamed(std::vector<NetworkAdapter>& adapters, const std::string& name) {
  for (auto& adapter : adapters)
    if (adapter.name == name) return adapter;
  adapters.emplace_back();
  adapters.back().name = name;
  return adapters.back();
}

}  // namespace

std::vector<NetworkAdapter> ListNetworkAdapters() {
  std::vector<NetworkAdapter> adapters;
  ifaddrs* list = nullptr;
  // On failure the list is empty, so GetMacAddress returns an empty text.
  if (getifaddrs(&list) != 0) return adapters;

  // glibc lists every AF_PACKET entry (in interface-index order) before the address
  // entries, so the adapters come out in that order.
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // Entries without a name or an address carry nothing to record.
    if (!entry->ifa_name || !entry->ifa_addr) continue;
    if (entry->ifa_addr->sa_family == AF_PACKET) {
      const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
      NetworkAdapter& adapter = AdapterNamed(adapters, entry->ifa_name);
      adapter.type = link->sll_hatype;
      // sll_halen is clamped to the size of sll_addr so the copy never reads past the array.
      const size_t length = link->sll_halen <= sizeof link->sll_addr ? link->sll_halen : sizeof link->sll_addr;
      adapter.address.assign(link->sll_addr, link->sll_addr + length);
    } else if (entry->ifa_addr->sa_family == AF_INET) {
      // An alias's label ("eth0:1") names its device before the colon.
      std::string name = entry->ifa_name;
      // For example, "eth0:1" becomes "eth0".
      if (const size_t colon = name.find(':'); colon != std::string::npos) name.resize(colon);
      const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      char text[INET_ADDRSTRLEN] = {};
      // An IPv4 entry for a name with no link-layer entry still creates an adapter, but with type
      // 0 and no address, so it never qualifies.
      if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) AdapterNamed(adapters, name).ipv4.emplace_back(text);
    }
  }
  // Released before the sysfs checks; the names were already copied into std::string.
  freeifaddrs(list);

  for (auto& adapter : adapters) adapter.isVirtual = IsVirtualDevice(adapter.name);
  return adapters;
}

bool IsQualifyingAdapter(const NetworkAdapter& adapter) {
  // Wired Ethernet and managed 802.11 both report ARPHRD_ETHER on Linux;
  // ARPHRD_IEEE80211 is a raw 802.11 device.
  if (adapter.type != ARPHRD_ETHER && adapter.type != ARPHRD_IEEE80211) return false;
  if (adapter.address.size() != 6) return false;
  if (adapter.isVirtual) return false;
  for (const auto& ip : adapter.ipv4)
    if (ip != "0.0.0.0") return true;
  return false;
}

std::string SelectMacAddress(const std::vector<NetworkAdapter>& adapters) {
  std::string result;
  for (const auto& adapter : adapters) {
    if (!IsQualifyingAdapter(adapter)) continue;
    char text[18];
    const auto& a = adapter.address;
    // 17 characters plus the NUL fill text[18] exactly.
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
    // Each qualifying adapter overwrites the result: if eth0 and wlan0 both qualify, wlan0's
    // address is returned.
    result = text;
  }
  return result;
}

std::string GetMacAddress() { return SelectMacAddress(ListNetworkAdapters()); }

std::u16string MakeMachineIdFrom(std::string_view macAddress, uint32_t tick) {
  std::string text(macAddress);
  // For example, "00:11:22:33:44:55" with tick 1234 hashes "00:11:22:33:44:551234"; an empty
  // address hashes the digits alone.
  text += std::to_string(tick);
  return platform::Utf8ToUtf16(CMD5::StringHash(text));
}

std::u16string MakeMachineId() { return MakeMachineIdFrom(GetMacAddress(), platform::TickCount()); }

std::u16string FormatFileVersion(std::string_view version) {
  int parts[4] = {0, 0, 0, 0};
  // Components after the fourth are ignored.
  for (int i = 0; i < 4 && !version.empty(); ++i) {
    const size_t dot = version.find('.');
    const std::string_view part = version.substr(0, dot);
    int value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec == std::errc() && end == part.data() + part.size()) parts[i] = value;
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
  return platform::Utf8ToUtf16(text);
}

std::u16string GetOwnFileVersion() { return FormatFileVersion(VELLICORE_VERSION); }
