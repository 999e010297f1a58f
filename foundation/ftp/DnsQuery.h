// Turns the storage server's name (or dotted address) into IPv4 addresses. A
// dotted address is taken as it is, with no reverse look-up: a server without a
// PTR record must still be reachable. An object belongs to one thread at a time.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CDnsQuery {
 public:
  CDnsQuery() = default;
  virtual ~CDnsQuery() = default;

  // Looks `name` up (converted to the ANSI code page). True with at least one
  // address; false with both arrays empty when nothing is found.
  bool Lookup(std::u16string_view name);

  const std::string& Query() const { return query_; }
  const std::string& LocalHostName() const { return localHostName_; }
  // True when the query holds no letter (it is tried as a dotted address first).
  bool IsNumeric() const { return numeric_ != 0; }
  // The parsed address of a numeric query, in network byte order.
  in_addr_t Address() const { return address_; }
  const std::string& OfficialName() const { return officialName_; }
  // "AF_INET" after a successful look-up; empty otherwise.
  const std::string& FamilyText() const { return familyText_; }
  int AddressLength() const { return addressLength_; }
  const std::vector<std::u16string>& Aliases() const { return aliases_; }
  // Dotted addresses in the resolver's order, without duplicates.
  const std::vector<std::u16string>& Addresses() const { return addresses_; }

 private:
  void Clear();
  bool ResolveName();
  void AddAddress(in_addr address);

  std::string query_;
  std::string localHostName_;
  int numeric_ = 1;
  in_addr_t address_ = INADDR_NONE;
  std::string officialName_;
  std::string familyText_;
  int addressLength_ = 0;
  std::vector<std::u16string> aliases_;
  std::vector<std::u16string> addresses_;
};
