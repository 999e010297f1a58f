#include "launcher/Codecs.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/AnsiCodec.h"

namespace {

using namespace std::string_literals;

std::string AllByteValues() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

struct CodecCase {
  std::string input;
  std::string output;
};

TEST(Base64Test, EncodesRfc4648Vectors) {
  const CodecCase cases[] = {
      {"", ""},         {"a", "YQ=="},        {"ab", "YWI="},        {"abc", "YWJj"},
      {"f", "Zg=="},    {"fo", "Zm8="},       {"foo", "Zm9v"},       {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\0\xff\xfe"s, "AP/+"},
  };
  for (const CodecCase& c : cases) EXPECT_EQ(Base64Encode(c.input), c.output) << c.input;
}

TEST(Base64Test, DecodingStopsAtPaddingOrTheFirstForeignCharacter) {
  const CodecCase cases[] = {
      {"YWJj", "abc"},
      {"YQ==", "a"},
      {"YWJ", "ab"},       // a final group of three characters gives two bytes
      {"YW", "a"},         // of two, one byte
      {"Y", ""},           // a single final character gives nothing
      {"YW Jj", "a"},      // a space ends the input
      {"Zm9v\r\nYmFy", "foo"},
      {"YQ==YWJj", "a"},   // so does the first "="
      {"AP/+", "\0\xff\xfe"s},
      {"-_8", ""},         // the URL-safe alphabet is foreign
      {"Zm9v\0YmFy"s, "foo"},
      {"", ""},
  };
  for (const CodecCase& c : cases) EXPECT_EQ(Base64Decode(c.input), c.output) << c.input;
}

TEST(Base64Test, EveryByteValueAndLengthRoundTrips) {
  const std::string bytes = AllByteValues();
  for (size_t length = 0; length <= bytes.size(); ++length) {
    const std::string input = bytes.substr(bytes.size() - length);
    const std::string text = Base64Encode(input);
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
    EXPECT_EQ(Base64Decode(text), input) << "length " << length;
  }
}

TEST(HexTest, EncodesLowerCaseHighNibbleFirst) {
  EXPECT_EQ(HexEncode("\x00\xab"s), "00ab");
  EXPECT_EQ(HexEncode(""), "");
  const std::string all = HexEncode(AllByteValues());
  ASSERT_EQ(all.size(), 512u);
  EXPECT_EQ(all.substr(0, 8), "00010203");
  EXPECT_EQ(all.substr(504), "fcfdfeff");
}

TEST(HexTest, DecodingStopsAtTheFirstNonDigitAndAtTheFirstZeroByte) {
  const CodecCase cases[] = {
      {"3132", "12"},
      {"4A4b", "JK"},         // either case
      {"31G2", "1"},          // a non-digit first in its pair ends the input
      {"313G", "1\x30"},      // second in its pair: the pair keeps its first digit
      {"313", "1\x30"},       // an odd length ends the same way
      {"0031", ""},           // the first decoded byte is zero
      {"310032", "1"},        // a decoded zero byte ends the text
      {"0G", ""},
      {"G1", ""},
      {"", ""},
      {"fffe", "\xff\xfe"},
  };
  for (const CodecCase& c : cases) EXPECT_EQ(HexDecode(c.input), c.output) << c.input;
}

TEST(HexTest, RoundTripsEveryNonZeroByte) {
  const std::string bytes = AllByteValues().substr(1);
  EXPECT_EQ(HexDecode(HexEncode(bytes)), bytes);
}

class AnsiTextTest : public testing::Test {
 protected:
  void SetUp() override {
    if (platform::DefaultAnsiCodec().CodePage() != "CP949") GTEST_SKIP() << "the fixtures are CP949 bytes";
  }
};

TEST_F(AnsiTextTest, ConvertsBetweenUtf8AndTheCodePageUpToTheFirstNul) {
  const std::string korean = "\xed\x95\x9c\xea\xb8\x80";  // "한글"
  const std::string cp949 = "\xc7\xd1\xb1\xdb";
  EXPECT_EQ(Utf8ToAnsi("file " + korean + ".avi"), "file " + cp949 + ".avi");
  EXPECT_EQ(AnsiToUtf8("file " + cp949 + ".avi"), "file " + korean + ".avi");
  EXPECT_EQ(Utf8ToAnsi(korean + "\0tail"s), cp949);
  EXPECT_EQ(AnsiToUtf8(cp949 + "\0tail"s), korean);
  EXPECT_EQ(Utf8ToAnsi(""), "");
}

TEST_F(AnsiTextTest, CharactersTheCodePageLacksAndBrokenUtf8AreReplacedNotDropped) {
  const std::string ansi = Utf8ToAnsi("a\xf0\x9f\x98\x80z");  // an emoji
  ASSERT_EQ(ansi.size(), 3u);
  EXPECT_EQ(ansi.front(), 'a');
  EXPECT_EQ(ansi.back(), 'z');
  EXPECT_EQ(Utf8ToAnsi("a\xffz").size(), 3u);
}

}  // namespace
