/*
 * Tests CDnsQuery: a dotted address is taken as its own result without going to the resolver, a
 * name resolves through the system resolver, and a failed look-up clears what an earlier success
 * left behind.
 */
#include "foundation/ftp/DnsQuery.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Utf.h"

namespace {

using Texts = std::vector<std::u16string>;

TEST(CDnsQueryTest, TakesADottedAddressAsItIsWithoutAReverseLookUp) {
  const struct {
    std::string query;
    std::string address;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"192.0.2.1", "192.0.2.1"},  // documentation range: no PTR record anywhere
      {"127.1", "127.0.0.1"},      // the shorthand forms of the classic parser
      {"10.0.0.1", "10.0.0.1"},
  };
  CDnsQuery dns;
  for (const auto& c : cases) {
    ASSERT_TRUE(dns.Lookup(platform::Utf8ToUtf16(c.query))) << c.query;
    EXPECT_TRUE(dns.IsNumeric()) << c.query;
    EXPECT_EQ(dns.Query(), c.query);
    EXPECT_EQ(dns.OfficialName(), c.query);
    EXPECT_EQ(dns.Addresses(), Texts{platform::Utf8ToUtf16(c.address)});
    EXPECT_TRUE(dns.Aliases().empty());
    EXPECT_EQ(dns.FamilyText(), "AF_INET");
    EXPECT_EQ(dns.AddressLength(), 4);
    // Address() is compared with inet_addr, so it is expected in network byte order.
    EXPECT_EQ(dns.Address(), inet_addr(c.address.c_str()));
    EXPECT_FALSE(dns.LocalHostName().empty());
  }
}

TEST(CDnsQueryTest, ResolvesANameThroughTheResolver) {
  CDnsQuery dns;
  ASSERT_TRUE(dns.Lookup(u"localhost"));
  EXPECT_FALSE(dns.IsNumeric());
  EXPECT_EQ(dns.Query(), "localhost");
  EXPECT_FALSE(dns.OfficialName().empty());
  EXPECT_EQ(dns.FamilyText(), "AF_INET");
  EXPECT_EQ(dns.AddressLength(), 4);
  ASSERT_FALSE(dns.Addresses().empty());
  EXPECT_EQ(dns.Addresses().front(), u"127.0.0.1");
  for (size_t i = 0; i < dns.Addresses().size(); ++i) {
    for (size_t j = i + 1; j < dns.Addresses().size(); ++j) EXPECT_NE(dns.Addresses()[i], dns.Addresses()[j]);
  }
}

TEST(CDnsQueryTest, AFailedLookUpReportsFalseAndLeavesNothingBehind) {
  CDnsQuery dns;
  // Seeding a successful result first makes the checks below show that each failure clears it.
  ASSERT_TRUE(dns.Lookup(u"127.0.0.1"));  // results of an earlier look-up must not survive

  const char16_t* failing[] = {
      u"no-such-host.invalid",
      u"",
      u"1.2.3.4.5",  // letterless but no address: tried as a name, found nowhere
  };
  for (const char16_t* query : failing) {
    EXPECT_FALSE(dns.Lookup(query));
    EXPECT_TRUE(dns.Addresses().empty());
    EXPECT_TRUE(dns.Aliases().empty());
    EXPECT_TRUE(dns.FamilyText().empty());
    EXPECT_EQ(dns.AddressLength(), 0);
  }

  // A NUL must not let "localhost" through under another name.
  EXPECT_FALSE(dns.Lookup(std::u16string_view(u"localhost\0.invalid", 18)));
  EXPECT_TRUE(dns.Addresses().empty());
}

}  // namespace
