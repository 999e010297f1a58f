/*
 * Checks sha1wrapper in its one-shot Sha1RawDigest form and in its incremental form, where Update
 * calls are followed by RawResult; digests are compared as lowercase hex. Message lengths around
 * 55, 56, 63, 64 and 65 bytes cover the places where the padding and the length field fall
 * relative to a 64-byte block. The WebSocket test checks accept values built from a client key
 * plus the fixed GUID. The last test fixes the state rules: a result is final, later input is
 * refused with an error that stays until Reset, and Reset restores a fresh hash.
 */
#include "launcher/Sha1.h"

#include <gtest/gtest.h>

#include <string>

#include "launcher/Codecs.h"

namespace {

// Hashes with a fresh object each time and returns the raw 20-byte digest as hex.
std::string HexDigest(const std::string& message) { return HexEncode(sha1wrapper().Sha1RawDigest(message)); }

TEST(Sha1Test, MatchesKnownDigests) {
  struct Vector {
    const char* what;
    std::string message;
    const char* digest;
  };
  const Vector vectors[] = {
      {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"fox", "The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
      {"two-block FIPS message", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      // The padding fits in the block (55), just misses it (56) and follows a full block (64).
      {"55 bytes", std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {"56 bytes", std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {"63 bytes", std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
      {"64 bytes", std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {"65 bytes", std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
      {"120 bytes", std::string(120, 'a'), "f34c1488385346a55709ba056ddd08280dd4c6d6"},
      {"a million", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Vector& v : vectors) EXPECT_EQ(HexDigest(v.message), v.digest) << v.what;
}

TEST(Sha1Test, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  std::string message;
  // The char values i*7 wrap around, so the message holds a spread of byte values rather than only
  // text.
  for (int i = 0; i < 300; ++i) message += static_cast<char>(i * 7);
  const std::string whole = sha1wrapper().Sha1RawDigest(message);
  // Piece sizes 1 to 130 make block boundaries fall inside pieces and at their edges, and the
  // largest pieces span more than two blocks.
  for (size_t piece = 1; piece <= 130; ++piece) {
    sha1wrapper hash;
    for (size_t at = 0; at < message.size(); at += piece) ASSERT_TRUE(hash.Update(message.substr(at, piece)));
    EXPECT_EQ(hash.RawResult(), whole) << "pieces of " << piece;
  }
}

TEST(Sha1Test, WebSocketAcceptValues) {
  const std::string guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  // RFC 6455's example handshake.
  EXPECT_EQ(Base64Encode(sha1wrapper().Sha1RawDigest("dGhlIHNhbXBsZSBub25jZQ==" + guid)),
            "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  // A key whose digest ends in a zero byte: the byte is kept.
  const std::string digest = sha1wrapper().Sha1RawDigest("TgAAAAAAAAAAAAAAAAAAAA==" + guid);
  // The size is checked first, so a dropped trailing zero byte shows up as a length failure before
  // the base64 comparison.
  ASSERT_EQ(digest.size(), sha1wrapper::kDigestSize);
  EXPECT_EQ(digest.back(), '\0');
  EXPECT_EQ(Base64Encode(digest), "KtEOj1EBu/VhNI3jTio/yObJ9QA=");
}

TEST(Sha1Test, TheResultIsFinalUntilReset) {
  sha1wrapper hash;
  ASSERT_TRUE(hash.Update("abc"));
  const std::string first = hash.RawResult();
  EXPECT_EQ(hash.RawResult(), first) << "a second call gives the same digest";

  // Once RawResult has been called, the hash is finished: Update fails and records
  // kUpdateAfterResult.
  EXPECT_FALSE(hash.Update("more"));
  EXPECT_EQ(hash.error(), sha1wrapper::Error::kUpdateAfterResult);
  EXPECT_FALSE(hash.Update("even more")) << "refused while the error stands";
  EXPECT_EQ(hash.RawResult(), first) << "refused input changed nothing";

  hash.Reset();
  EXPECT_EQ(hash.error(), sha1wrapper::Error::kNone);
  // An empty Update after Reset succeeds and gives the digest of the empty message, so Reset
  // clears both the error and the earlier data.
  ASSERT_TRUE(hash.Update(""));
  EXPECT_EQ(HexEncode(hash.RawResult()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

}  // namespace
