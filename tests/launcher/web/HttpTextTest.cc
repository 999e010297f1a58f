#include "launcher/web/HttpText.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

TEST(UrlDecodeTest, DecodesOnceFromTheLeftAndLeavesBrokenEscapesAsTheyAre) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a+b", "a b"},
      {"a%20b", "a b"},
      {"100%%", "100%"},
      {"%2B", "+"},             // an escaped plus stays a plus (the plus step ran first)
      {"%2541", "%41"},         // a decoded "%" is not decoded again
      {"%%41", "%41"},
      {"%e2%82%AC", "\xE2\x82\xAC"},
      {"50%", "50%"},           // a "%" at the end
      {"5%4", "5%4"},           // one digit only
      {"%G1x", "%G1x"},         // not hexadecimal
      {"%", "%"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlDecode(c.in), c.out) << c.in;
}

TEST(UrlDecodeTest, KeepsEscapedSeparatorsAsPlainCharacters) {
  EXPECT_EQ(UrlDecode("a%3Db%26c"), "a=b&c");
  EXPECT_EQ(UrlDecode(std::string("x%00y", 5)), std::string("x\0y", 3));
}

TEST(HeaderValuesTest, FindsEveryFieldOfANameInAnyCaseUntilTheBlankLine) {
  const std::string header =
      "GET /?host:x HTTP/1.1\r\n"
      "host:  127.0.0.1:20790 \r\n"
      "Origin: http://a.test\r\n"
      "ORIGIN: http://b.test\r\n"
      "X-Host: no\r\n"
      "\r\n"
      "Origin: after-the-header\r\n";
  EXPECT_EQ(HeaderValues(header, "Host"), std::vector<std::string_view>{"127.0.0.1:20790"});
  EXPECT_EQ(HeaderValues(header, "Origin"), (std::vector<std::string_view>{"http://a.test", "http://b.test"}));
  EXPECT_TRUE(HeaderValues(header, "Referer").empty());
  // A space before the colon does not make a field of that name.
  EXPECT_TRUE(HeaderValues("GET / HTTP/1.1\r\nHost : x\r\n\r\n", "Host").empty());
}

TEST(MakeHttpDateTest, IsAnRfc1123DateInEnglish) {
  EXPECT_TRUE(std::regex_match(MakeHttpDate(),
                               std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] "
                                          "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
                                          "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] GMT")))
      << MakeHttpDate();
}

}  // namespace
