/*
 * Checks the reply helpers used by the web jobs. ParseWebReply accepts only a JSON object and
 * leaves its output alone otherwise. ReplyText and its wide and narrow forms read any field as
 * text, and ReplySucceeded tests the result field. LeadingInt64 and LeadingInt32 read a number
 * from the start of a text and hold it at the type's limits.
 */
#include "foundation/webapi/WebReply.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(WebReplyTest, OnlyAJsonObjectCountsAsAReply) {
  // An embedded NUL ends the body as read, so bytes after a complete object do not spoil it.
  // Nesting far past the reader's depth limit is rejected rather than parsed.
  const struct {
    std::string body;
    bool isReply;
  } cases[] = {
      {R"({"result": "true"})", true},
      {std::string("{\"result\": 1}\0<b>trailer</b>", 27), true},  // read as a zero-terminated text
      {"", false},
      {"<html>Service Unavailable</html>", false},
      {R"({"result": "true")", false},
      {R"(["result", "true"])", false},
      {R"("true")", false},
      {"42", false},
      {"null", false},
      {"{\"a\": " + std::string(5000, '[') + std::string(5000, ']') + "}", false},  // nesting past the reader's limit
  };
  for (const auto& c : cases) {
    // root starts as a string, so a rejected body can be shown to have left it unchanged.
    Json::Value root(Json::stringValue);
    // Only the first 40 characters are printed on failure, which keeps the deeply nested case
    // readable.
    EXPECT_EQ(ParseWebReply(c.body, root), c.isReply) << c.body.substr(0, 40);
    if (!c.isReply) {
      EXPECT_TRUE(root.isString()) << "left untouched";
    }
  }
}

TEST(WebReplyTest, ValuesReadAsTextWhateverTheirJsonType) {
  Json::Value root;
  ASSERT_TRUE(ParseWebReply(R"({"s": "12ab", "i": -1234, "u": 18446744073709551615, "r": 2.5,
                               "t": true, "f": false, "n": null, "a": [1], "o": {"x": 1},
                               "k": "\ud55c\uae00", "z": "ab\u0000cd"})",
                            root));
  // Scalars read as their JSON text, including an unsigned 64-bit value past the signed range.
  // Null, arrays, objects and missing keys read as empty. UTF-8 stays as bytes, and an embedded
  // NUL is kept in the full text.
  const struct {
    const char* key;
    std::string text;
  } cases[] = {
      {"s", "12ab"}, {"i", "-1234"}, {"u", "18446744073709551615"}, {"r", "2.5"}, {"t", "true"},
      {"f", "false"}, {"n", ""},     {"a", ""},                     {"o", ""},    {"missing", ""},
      {"k", "\xED\x95\x9C\xEA\xB8\x80"}, {"z", std::string("ab\0cd", 5)},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplyText(root, c.key), c.text) << c.key;

  EXPECT_EQ(ReplyWide(root, "k"), u"\uD55C\uAE00");
  EXPECT_EQ(ReplyWide(root, "z"), u"ab");  // zero-terminated fields end at the NUL
  EXPECT_EQ(ReplyNarrow(root, "z"), "ab");
  // Reading from a root that is not an object gives empty text rather than failing.
  EXPECT_EQ(ReplyText(Json::Value(Json::arrayValue), "s"), "");
}

TEST(WebReplyTest, ResultCountsAsSuccessOnlyWhenItReadsExactlyTrue) {
  // Only the text "true" or the boolean true counts as success; other case, the number 1, or an
  // array holding "true" do not.
  const struct {
    const char* body;
    bool success;
  } cases[] = {
      {R"({"result": "true"})", true}, {R"({"result": true})", true},    {R"({"result": "TRUE"})", false},
      {R"({"result": 1})", false},     {R"({"result": "false"})", false}, {R"({"result": ["true"]})", false},
      {R"({})", false},
  };
  for (const auto& c : cases) {
    Json::Value root;
    ASSERT_TRUE(ParseWebReply(c.body, root));
    EXPECT_EQ(ReplySucceeded(root), c.success) << c.body;
  }
}

TEST(WebReplyTest, NumbersAreReadFromTheLeadingDigitsAndHeldAtTheirLimits) {
  // Leading whitespace and a sign are allowed, and reading stops at the first non-digit. A lone
  // sign or no digits gives 0. A value out of range holds at the limit, so 2147483648 fits the
  // 64-bit reader but clamps to INT32_MAX in the 32-bit one.
  const struct {
    const char* text;
    int64_t value64;
    int32_t value32;
  } cases[] = {
      {"1234", 1234, 1234},
      {"  -12x", -12, -12},
      {"+7", 7, 7},
      {"\t\n 99 1", 99, 99},
      {"2.5", 2, 2},
      {"abc", 0, 0},
      {"", 0, 0},
      {"-", 0, 0},
      {"9223372036854775807", INT64_MAX, INT32_MAX},
      {"9223372036854775808", INT64_MAX, INT32_MAX},
      {"-9223372036854775808", INT64_MIN, INT32_MIN},
      {"-99999999999999999999", INT64_MIN, INT32_MIN},
      {"2147483648", 2147483648LL, INT32_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LeadingInt64(std::string_view(c.text)), c.value64) << c.text;
    EXPECT_EQ(LeadingInt32(c.text), c.value32) << c.text;
  }
  // The UTF-16 overload reads the same way and stops at the non-ASCII character after the digits.
  EXPECT_EQ(LeadingInt64(std::u16string_view(u" 42\u3000")), 42);
}

}  // namespace
