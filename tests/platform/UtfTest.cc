/*
 * Checks the UTF-8 and UTF-16 conversions. Decoding turns each ill-formed run, such as an overlong
 * form, an encoded surrogate or a truncated sequence, into U+FFFD as the table lists. Code points
 * outside the BMP become surrogate pairs, and embedded NULs pass through both ways. Encoding turns
 * unpaired surrogates into the three-byte replacement character, and well-formed text survives a
 * round trip.
 */
#include "platform/Utf.h"

#include <gtest/gtest.h>

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

TEST(UtfTest, DecodesUtf8WithEachIllFormedRunAsOneReplacement) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xED\x95\x9C\xEA\xB8\x80", u"\uD55C\uAE00"},      // 한글
      {"\xF0\x9F\x98\x80", u"\U0001F600"},                // outside the BMP: a surrogate pair
      {"a\xFF" "b", u"a\uFFFD" "b"},                      // a byte that never starts a sequence
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xE2\x82" "A", u"\uFFFD" "A"},                    // truncated, then ASCII kept
      {"\xF0\x9F\x98", u"\uFFFD"},                        // truncated at the end
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    // Streaming the input bytes labels a failure with the case that caused it.
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
  }
}

TEST(UtfTest, EncodesUtf16AndReplacesLoneSurrogates) {
  EXPECT_EQ(Utf16ToUtf8(u"\uD55C\uAE00"), "\xED\x95\x9C\xEA\xB8\x80");
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  // A high surrogate followed by a non-surrogate is unpaired: only it is replaced, and the x after
  // it is kept.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
  const std::string roundTrip = "path/\xEC\x9E\x90\xEB\xA3\x8C.txt";
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(roundTrip)), roundTrip);
}
