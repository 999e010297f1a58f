/*
 * Tests AnsiCodec, which converts between a named code page and UTF-16 or UTF-8. On the way out it
 * writes ? for characters the page lacks; on the way in it writes U+FFFD for bytes it cannot read.
 * Also tests the setting that picks the page.
 */
#include "platform/AnsiCodec.h"

#include <gtest/gtest.h>

#include <stdexcept>

using platform::AnsiCodec;

TEST(AnsiCodecTest, Cp949RoundTripsKoreanAndReplacesWhatItLacks) {
  AnsiCodec codec("CP949");
  const struct {
    std::u16string text;
    std::string bytes;
  } encode[] = {
      {u"", ""},
      {u"abc 123", "abc 123"},
      {u"\uD55C\uAE00", "\xC7\xD1\xB1\xDB"},       // 한글
      {u"a\u0E01b", "a?b"},                        // Thai is not in CP949
      {u"\U0001F600!", "?!"},                      // a surrogate pair is one missing character
      {std::u16string(1, char16_t(0xD800)), "?"},  // a lone surrogate
  };
  for (const auto& c : encode) EXPECT_EQ(codec.FromUtf16(c.text), c.bytes);

  EXPECT_EQ(codec.ToUtf16("\xC7\xD1\xB1\xDB"), u"\uD55C\uAE00");
  // An unreadable byte becomes one U+FFFD, and decoding goes on with the next byte.
  EXPECT_EQ(codec.ToUtf16("a\xFF" "b"), u"a\uFFFD" "b");
  EXPECT_EQ(codec.ToUtf16("ok\xC7"), u"ok\uFFFD");  // a lead byte cut off at the end
  EXPECT_EQ(codec.FromUtf8("\xED\x95\x9C"), "\xC7\xD1");
  EXPECT_EQ(codec.ToUtf8("\xC7\xD1"), "\xED\x95\x9C");
}

TEST(AnsiCodecTest, LongTextsConvertWhole) {
  AnsiCodec codec("CP949");
  std::u16string text;
  // Each pair is a two-byte Hangul syllable plus an ASCII letter, so 5000 pairs give 15000 bytes.
  for (int i = 0; i < 5000; ++i) text += u"\uD55Ca";
  const std::string bytes = codec.FromUtf16(text);
  EXPECT_EQ(bytes.size(), 15000u);
  EXPECT_EQ(codec.ToUtf16(bytes), text);
}

TEST(AnsiCodecTest, CodePageIsASettingWithCp949AsDefault) {
  unsetenv("VELLICORE_ANSI_CODE_PAGE");
  EXPECT_EQ(platform::AnsiCodePageSetting(), "CP949");
  setenv("VELLICORE_ANSI_CODE_PAGE", "CP1252", 1);
  EXPECT_EQ(platform::AnsiCodePageSetting(), "CP1252");
  unsetenv("VELLICORE_ANSI_CODE_PAGE");
  // An unknown page name throws rather than falling back to the default.
  EXPECT_THROW(AnsiCodec("NO-SUCH-PAGE"), std::invalid_argument);
}
