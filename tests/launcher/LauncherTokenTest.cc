/*
 * Checks CLauncherToken, which splits a byte string at a separator of one or more bytes into a
 * bounded table of tokens that are read back by index. Each table case builds a token with its
 * separator, calls SplitBytes, and compares the tokens and each Length, so Count, GetItem and
 * Length must all agree. The cases fix the edge rules that the header, range and query parsers
 * depend on: a trailing separator adds no token, and an empty field ends the split. Later tests
 * show that a second split replaces the first, that indexes outside the table read as empty, and
 * that the table has a fixed cap.
 */
#include "launcher/LauncherToken.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Reads every token through GetItem up to Count(), so one vector comparison checks both the number
// of tokens and their contents.
std::vector<std::string> Tokens(const CLauncherToken& token) {
  std::vector<std::string> tokens;
  for (int i = 0; i < token.Count(); ++i) tokens.push_back(token.GetItem(i));
  return tokens;
}

struct SplitCase {
  const char* what;
  std::string separator;
  std::string data;
  std::vector<std::string> tokens;
};

TEST(CLauncherTokenTest, SplitsAsTheHeaderAndQueryParsersExpect) {
  const SplitCase cases[] = {
      {"header block: the closing blank line adds nothing", "\r\n", "GET / HTTP/1.1\r\nHost: x\r\n\r\n",
       {"GET / HTTP/1.1", "Host: x"}},
      {"last line without its line end", "\r\n", "GET / HTTP/1.1\r\nHost: x", {"GET / HTTP/1.1", "Host: x"}},
      {"request line into words", " ", "GET /socket.io/?EIO=3 HTTP/1.1", {"GET", "/socket.io/?EIO=3", "HTTP/1.1"}},
      {"range header at '='", "=", "Range: bytes=1000-", {"Range: bytes", "1000-"}},
      {"range start: a final separator adds no token", "-", "1000-", {"1000"}},
      {"range start and end", "-", "1000-2000", {"1000", "2000"}},
      {"query pairs", "&", "a=1&b=2&c=3", {"a=1", "b=2", "c=3"}},
      {"no separator: one token", "&", "a=1", {"a=1"}},
      {"only a separator", "\r\n", "\r\n", {}},
      {"empty data", "\r\n", "", {}},
      // An empty field ends the split; the last token is the rest less the
      // separator's length (the body parsers see "\r\na" here, not "abc").
      {"empty field between two lines", "\r\n", "a\r\n\r\nb", {"a", "\r"}},
      {"header followed by a body", "\r\n", "POST / HTTP/1.1\r\n\r\nabc", {"POST / HTTP/1.1", "\r\na"}},
      {"leading separator: the rest less one byte", "&", "&a=1&b=2", {"&a=1&b="}},
      {"a lone carriage return is no separator", "\r\n", "x\r\n\r", {"x", "\r"}},
      {"bytes of any value, NUL included", "&", "a\0b&\xff"s, {"a\0b"s, "\xff"}},
      {"separator split across two halves is not matched", "\r\n", "a\rb\nc", {"a\rb\nc"}},
  };
  // Length is checked separately for each index against the expected token's size. In the NUL
  // case, for example, "a\0b" must report 3 and not stop at the zero byte.
  for (const SplitCase& c : cases) {
    CLauncherToken token(c.separator);
    token.SplitBytes(c.data);
    EXPECT_EQ(Tokens(token), c.tokens) << c.what;
    for (int i = 0; i < token.Count(); ++i)
      EXPECT_EQ(token.Length(i), static_cast<int>(c.tokens[static_cast<size_t>(i)].size())) << c.what << " #" << i;
  }
}

TEST(CLauncherTokenTest, ASecondSplitReplacesTheFirstAndIndexesOutsideAreEmpty) {
  CLauncherToken token("&");
  // Four tokens, then two: Count must fall to 2, so no entry from the first split is left readable
  // at index 2 or 3.
  ASSERT_EQ(token.SplitBytes("a&b&c&d").Count(), 4);
  ASSERT_EQ(token.SplitBytes("x&y").Count(), 2);
  EXPECT_EQ(Tokens(token), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(token.GetItem(2), "");
  EXPECT_EQ(token.GetItem(-1), "");
  EXPECT_EQ(token.Length(2), 0);
  token.Clear();
  EXPECT_EQ(token.Count(), 0);
  EXPECT_EQ(token.GetItem(0), "");
}

TEST(CLauncherTokenTest, KeepsAtMostTheTableSizeFromInputOfAnyLength) {
  std::string data;
  // Every key is followed by '&', so the input holds kMaxTokens + 500 tokens. Only the first
  // kMaxTokens are kept, in order, and the remainder is dropped.
  for (size_t i = 0; i < CLauncherToken::kMaxTokens + 500; ++i) data += "k" + std::to_string(i) + "&";
  CLauncherToken token("&");
  token.SplitBytes(data);
  ASSERT_EQ(token.Count(), static_cast<int>(CLauncherToken::kMaxTokens));
  EXPECT_EQ(token.GetItem(0), "k0");
  EXPECT_EQ(token.GetItem(static_cast<int>(CLauncherToken::kMaxTokens) - 1),
            "k" + std::to_string(CLauncherToken::kMaxTokens - 1));
}

TEST(CLauncherTokenTest, HeaderLinesOfAnyLengthAreCopiedWhole) {
  // A 100000-byte header value must come back whole as the second token.
  const std::string longLine(100000, 'v');
  CLauncherToken token("\r\n");
  token.SplitBytes("GET / HTTP/1.1\r\nX: " + longLine + "\r\n\r\n");
  ASSERT_EQ(token.Count(), 2);
  EXPECT_EQ(token.GetItem(1), "X: " + longLine);
}

}  // namespace
