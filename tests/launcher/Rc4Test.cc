/*
 * Checks CCrypto::Rc4Crypt against known keystream values, in both its string form and its buffer
 * form, comparing results as lowercase hex through HexEncode. It also checks that the same call
 * deciphers, that it works in place on one buffer, and that an empty key is refused.
 */
#include "launcher/Rc4.h"

#include <gtest/gtest.h>

#include <string>

#include "launcher/Codecs.h"

namespace {

using namespace std::string_literals;

// Turns each pair of hex digits into one byte and ignores a trailing odd digit; for example,
// "0102030" gives three bytes.
std::string Unhex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

TEST(Rc4Test, MatchesKnownVectors) {
  struct Vector {
    std::string key;
    std::string plain;
    std::string cipherHex;
  };
  const Vector vectors[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
      // Key bytes above 0x7F count as unsigned (RFC 6229, 40-bit key, keystream at 0).
      {Unhex("833222772a"), std::string(16, '\0'), "80ad97bdc973df8a2e879e92a497efda"},
      {Unhex("0102030405"), std::string(16, '\0'), "b2396305f03dc027ccc3524a0a1118a8"},
  };
  for (const Vector& v : vectors) EXPECT_EQ(HexEncode(CCrypto::Rc4Crypt(v.key, v.plain)), v.cipherHex) << v.key;
}

TEST(Rc4Test, KeystreamCarriesOnPastTheStateSize) {
  // RFC 6229, key 0x833222772a, keystream at offsets 240 and 256.
  const std::string stream = CCrypto::Rc4Crypt(Unhex("833222772a"), std::string(272, '\0'));
  EXPECT_EQ(HexEncode(stream.substr(240)), "faa148e99046181fec6b2085f3b20ed9f0daf5bab3d596839857846f73fbfe5a");
}

TEST(Rc4Test, TheSameCallDeciphersAndWorksInPlace) {
  const std::string key = "0123456789abc";  // the pages' key length
  const std::string plain = "{\"user_id\":\"me\",\"down_list\":[\"313233\"]}\0\xff"s;
  std::string buffer = plain;
  ASSERT_TRUE(CCrypto::Rc4Crypt(key, buffer.data(), buffer.data(), buffer.size()));
  EXPECT_NE(buffer, plain);
  // In-place output must equal output written from the string form into a separate buffer.
  EXPECT_EQ(buffer, CCrypto::Rc4Crypt(key, plain));
  ASSERT_TRUE(CCrypto::Rc4Crypt(key, buffer.data(), buffer.data(), buffer.size()));
  EXPECT_EQ(buffer, plain);
}

TEST(Rc4Test, AnEmptyKeyIsRefusedAndWritesNothing) {
  std::string output = "untouched";
  EXPECT_FALSE(CCrypto::Rc4Crypt("", "plaintext", output.data(), output.size()));
  // The refused call must leave the output buffer exactly as it was.
  EXPECT_EQ(output, "untouched");
  EXPECT_EQ(CCrypto::Rc4Crypt("", "plaintext"), "");
}

}  // namespace
