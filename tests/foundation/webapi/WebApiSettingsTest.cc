/*
 * Checks LoadWebApiSettings and SplitWebHost. LoadWebApiSettings turns a saved client
 * configuration into a WebApiSettings, and SplitWebHost breaks host text into a name and a port.
 * The first test round-trips each case through ConfigFile::Save and Load in a fresh temporary
 * folder, so values are parsed as they would be from disk, and then compares every field with the
 * expected settings. The second test lists accepted and rejected host texts. It checks that a
 * rejected text leaves both outputs exactly as they were.
 */
#include "foundation/webapi/WebApiSettings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/storage/ConfigFile.h"

namespace {

TEST(WebApiSettingsTest, ComesFromTheClientsConfigurationWithDefaultsForWhatIsMissingOrUnreadable) {
  // mkdtemp replaces the trailing six X characters in place, so afterwards pattern holds the
  // created folder's name; this is why it must be a writable char array.
  char pattern[] = "/tmp/vellicore-settings-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/client.conf";

  // A default-constructed WebApiSettings is the yardstick for every missing or rejected value
  // below.
  const WebApiSettings defaults;
  WebApiSettings stapleRequired;
  stapleRequired.requireOcspStaple = true;
  // An empty file gives all defaults. For the staple flag, "1" counts as true, while "0" and free
  // text do not. A zero timeout, a negative count, trailing junk and a number past the integer
  // range each fall back to the default.
  const struct {
    std::map<std::string, std::string> values;
    WebApiSettings expected;
  } cases[] = {
      {{}, defaults},
      {{{"web_api_host", "api.example.com:8443"},
        {"web_api_ca_file", "/etc/vellicore/ca.pem"},
        {"web_api_crl_file", "/etc/vellicore/ca.crl"},
        {"web_api_require_ocsp_staple", "true"},
        {"web_api_user_agent", "Agent/1.0"},
        {"web_api_connect_timeout_ms", "1500"},
        {"web_api_low_speed_seconds", "5"},
        {"web_api_stop_grace_ms", "250"}},
       {.host = "api.example.com:8443",
        .caFile = "/etc/vellicore/ca.pem",
        .crlFile = "/etc/vellicore/ca.crl",
        .requireOcspStaple = true,
        .userAgent = "Agent/1.0",
        .connectTimeoutMs = 1500,
        .lowSpeedSeconds = 5,
        .stopGraceMs = 250}},
      {{{"web_api_require_ocsp_staple", "1"}}, stapleRequired},
      {{{"web_api_require_ocsp_staple", "0"}}, defaults},
      {{{"web_api_connect_timeout_ms", "0"}, {"web_api_low_speed_seconds", "-3"}, {"web_api_stop_grace_ms", "9x"}},
       defaults},
      {{{"web_api_connect_timeout_ms", "99999999999"}, {"web_api_require_ocsp_staple", "yes please"}}, defaults},
  };
  // Save rewrites the same file on each pass, so each case is read on its own, with no keys
  // carried over from the previous one.
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::ConfigFile::Save(path, c.values));
    const auto config = platform::ConfigFile::Load(path);
    ASSERT_TRUE(config.has_value());
    const WebApiSettings settings = LoadWebApiSettings(*config);
    EXPECT_EQ(settings.host, c.expected.host);
    EXPECT_EQ(settings.caFile, c.expected.caFile);
    EXPECT_EQ(settings.crlFile, c.expected.crlFile);
    EXPECT_EQ(settings.requireOcspStaple, c.expected.requireOcspStaple);
    EXPECT_EQ(settings.userAgent, c.expected.userAgent);
    EXPECT_EQ(settings.connectTimeoutMs, c.expected.connectTimeoutMs);
    EXPECT_EQ(settings.lowSpeedSeconds, c.expected.lowSpeedSeconds);
    EXPECT_EQ(settings.stopGraceMs, c.expected.stopGraceMs);
  }
  // remove_all on pattern deletes the temporary folder together with the client.conf written
  // inside it.
  std::filesystem::remove_all(pattern);
}

TEST(SplitWebHostTest, TakesANameOrAddressWithAnOptionalPort) {
  const struct {
    const char* text;
    const char* name;
    uint16_t port;
  } cases[] = {
      {"api.example.com", "api.example.com", 443},
      {"api.example.com:8443", "api.example.com", 8443},
      {"127.0.0.1:1", "127.0.0.1", 1},
      {"[::1]", "[::1]", 443},
      {"[fe80::1]:65535", "[fe80::1]", 65535},
  };
  // When no port is given the port is 443, and a bracketed IPv6 address keeps its brackets in the
  // name.
  for (const auto& c : cases) {
    std::string name;
    uint16_t port = 0;
    ASSERT_TRUE(SplitWebHost(c.text, name, port)) << c.text;
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(port, c.port);
  }
  // Rejected forms: empty text, a port with no name, a signed or non-numeric port, two colons
  // outside brackets, empty brackets or junk after them, a non-hex IPv6 digit, and spaces, slashes
  // or question marks that would alter a URL.
  for (const char* bad : {"", ":443", "host:+1", "host:1x", "host:1:2", "[]", "[::1]x", "[::g]", "a b", "host/x", "host?x"}) {
    // These sentinel values prove that a failed split writes neither output.
    std::string name = "kept";
    uint16_t port = 7;
    EXPECT_FALSE(SplitWebHost(bad, name, port)) << bad;
    EXPECT_EQ(name, "kept");
    EXPECT_EQ(port, 7);
  }
}

}  // namespace
