/*
 * Tests for the local request checks. The Host check ties a request to the launcher's own port
 * under a loopback name, and the handshake and page checks compare Origin and Referer against a
 * configured list. The remaining helpers reduce URLs to origins, vet JSONP callback names and
 * split origin lists. Each table test builds one policy and runs field sets through Header.
 */
#include "launcher/web/LocalRequestPolicy.h"

#include <gtest/gtest.h>

namespace {

// Each case supplies only its fields, each ending in CRLF, or nothing; this adds a fixed GET
// request line and the blank line that ends the header.
std::string Header(const std::string& fields) { return "GET /?a=1 HTTP/1.1\r\n" + fields + "\r\n"; }

TEST(LocalRequestPolicyTest, HostMustNameThisLauncherOnItsPort) {
  const CLocalRequestPolicy policy(20791, {});
  const struct {
    const char* fields;
    bool allowed;
  } cases[] = {
      {"Host: 127.0.0.1:20791\r\n", true},
      {"Host: localhost:20791\r\n", true},
      {"host: LOCALHOST:20791\r\n", true},
      {"Host: 127.0.0.1:20790\r\n", false},   // another port
      {"Host: 127.0.0.1\r\n", false},         // no port
      {"Host: evil.test:20791\r\n", false},   // a rebound name
      {"Host: 127.0.0.1:207910\r\n", false},
      {"", false},                            // no Host at all
      {"Host: 127.0.0.1:20791\r\nHost: evil.test:20791\r\n", false},
  };
  // The name compares without regard to case, but the port must match exactly, so 207910 fails
  // against 20791. A second Host naming another site refuses the request even when the first Host
  // matches.
  for (const auto& c : cases) EXPECT_EQ(policy.HostAllowed(Header(c.fields)), c.allowed) << c.fields;
}

TEST(LocalRequestPolicyTest, HandshakesNeedAnAllowedOriginOrNone) {
  const CLocalRequestPolicy policy(1, {"https://www.pages.test/", "http://pages.test:8080"});
  const struct {
    const char* fields;
    bool allowed;
  } cases[] = {
      {"", true},  // a local program, not a browser
      {"Origin: https://www.pages.test\r\n", true},
      {"Origin: HTTPS://WWW.PAGES.TEST\r\n", true},
      {"Origin: http://pages.test:8080\r\n", true},
      {"Origin: http://pages.test\r\n", false},
      {"Origin: https://www.pages.test.evil.test\r\n", false},
      {"Origin: null\r\n", false},
      {"Origin: https://www.pages.test\r\nOrigin: http://evil.test\r\n", false},
  };
  // An absent Origin passes. "null" fails, as does a longer host that only begins with an allowed
  // one. Two Origin fields fail if either is foreign.
  for (const auto& c : cases) EXPECT_EQ(policy.HandshakeOriginAllowed(Header(c.fields)), c.allowed) << c.fields;
  // An origin longer than the handshake takes is refused even when listed.
  const std::string longOrigin = "http://" + std::string(100, 'a') + ".test";
  // The origin is 7 + 100 + 5 = 112 characters, and it is refused although it is listed.
  EXPECT_FALSE(CLocalRequestPolicy(1, {longOrigin}).HandshakeOriginAllowed(Header("Origin: " + longOrigin + "\r\n")));
}

TEST(LocalRequestPolicyTest, PageCallsAreRefusedWhenOriginOrRefererNamesAnotherSite) {
  const CLocalRequestPolicy policy(1, {"https://pages.test"});
  const struct {
    const char* fields;
    bool allowed;
  } cases[] = {
      {"", true},
      {"Referer: https://pages.test/board/view?id=1\r\n", true},
      {"Origin: https://pages.test\r\nReferer: https://pages.test/x\r\n", true},
      {"Referer: https://evil.test/https://pages.test/\r\n", false},
      {"Referer: https://pages.test@evil.test/\r\n", false},
      {"Origin: https://evil.test\r\n", false},
      {"Referer: not a url\r\n", false},
  };
  // A Referer that merely contains the allowed origin in its path, or puts it before "@", is
  // refused. So is one that is not a URL, while no fields at all pass.
  for (const auto& c : cases) EXPECT_EQ(policy.PageOriginsAllowed(Header(c.fields)), c.allowed) << c.fields;
}

TEST(LocalRequestPolicyTest, OriginOfUrlIsSchemeAndAuthority) {
  // Scheme and host are lower-cased and the port is kept; path, query and fragment are cut, and
  // the query may begin right after the host. A URL without a host or without a scheme gives an
  // empty string.
  EXPECT_EQ(OriginOfUrl("HTTPS://Pages.Test:8443/a/b?c#d"), "https://pages.test:8443");
  EXPECT_EQ(OriginOfUrl("http://pages.test?x=/"), "http://pages.test");
  EXPECT_EQ(OriginOfUrl("http://"), "");
  EXPECT_EQ(OriginOfUrl("/relative/path"), "");
}

TEST(JsonpCallbackNameTest, OnlyDottedIdentifiersAreScriptNames) {
  // Names are dot-separated parts starting with a letter, "_" or "$", then those characters or
  // digits.
  for (const char* name : {"cb", "a.b._0", "jQuery1124_1600000000", "$", "_$.x1"}) {
    EXPECT_TRUE(IsJsonpCallbackName(name)) << name;
  }
  // Empty parts from leading, trailing or doubled dots are rejected, as are calls, separators and
  // non-ASCII bytes.
  for (const char* name : {"", "1cb", "a..b", "a.", ".a", "alert(1)", "cb;alert(1)", "a b", "a-b", "a[0]", "\xEC\x95\x88"}) {
    EXPECT_FALSE(IsJsonpCallbackName(name)) << name;
  }
  // 128 characters is the longest accepted name.
  EXPECT_TRUE(IsJsonpCallbackName(std::string(128, 'a')));
  EXPECT_FALSE(IsJsonpCallbackName(std::string(129, 'a')));
}

TEST(SplitOriginListTest, SplitsAtCommasAndWhiteSpace) {
  // Commas, spaces and tabs all separate, and empty pieces from repeated separators are dropped.
  EXPECT_EQ(SplitOriginList(" https://a.test, http://b.test\thttp://c.test ,,"),
            (std::vector<std::string>{"https://a.test", "http://b.test", "http://c.test"}));
  EXPECT_TRUE(SplitOriginList("").empty());
}

}  // namespace
