/*
 * Tests the two splitters over CTokenTable: CTokenEx splits at spaces with an optional quote rule,
 * CToken splits at underscores. Split fills the table and returns the token count, and Count and
 * Token(i) then read that table, so the tokens must be read after each Split. A new Split replaces
 * the earlier tokens, an index outside them reads as empty, and at most kMaxTokens tokens are
 * kept.
 */
#include "foundation/Token.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace {

// Copies the tokens of the last Split, in order, for a comparison of the whole list.
std::vector<std::u16string> Tokens(const CTokenTable& table) {
  std::vector<std::u16string> tokens;
  for (int i = 0; i < table.Count(); ++i) tokens.push_back(table.Token(i));
  return tokens;
}

struct SplitCase {
  const char* what;
  std::u16string text;
  std::vector<std::u16string> tokens;
};

// One splitter serves every case, so each case also shows that nothing is left over from the one
// before; true turns the quote rule on.
void ExpectSplits(CTokenTable& splitter, std::span<const SplitCase> cases) {
  for (const SplitCase& c : cases) {
    EXPECT_EQ(splitter.Split(c.text, true), static_cast<int>(c.tokens.size())) << c.what;
    EXPECT_EQ(Tokens(splitter), c.tokens) << c.what;
  }
}

TEST(CTokenExTest, SplitsAtSpacesWithTheQuoteRule) {
  // With the quote rule, an opening quote stays in its token and spaces after it do not split; the
  // closing quote ends the token and is dropped, so in "\"a b\"c d" the "c" starts a new token,
  // and a space right after the closing quote gives an empty token, as in the quoted path case.
  const SplitCase cases[] = {
      {"plain words", u"app.exe id pw file", {u"app.exe", u"id", u"pw", u"file"}},
      {"two spaces give an empty token", u"a  b", {u"a", u"", u"b"}},
      {"trailing space adds nothing", u"a b ", {u"a", u"b"}},
      {"leading space gives an empty first token", u" a", {u"", u"a"}},
      {"single space", u" ", {u""}},
      {"empty text", u"", {}},
      {"quoted path keeps its opening quote, the next token starts after the closing one",
       u"\"/opt/my app/run\" id",
       {u"\"/opt/my app/run", u"", u"id"}},
      {"quote in the middle of a token", u"ab\"c d\"e f", {u"ab\"c d", u"e", u"f"}},
      {"quote directly followed by the next word", u"\"a b\"c d", {u"\"a b", u"c", u"d"}},
      {"unclosed quote holds the rest", u"x \"a b c", {u"x", u"\"a b c"}},
      {"text ends at its first NUL", std::u16string(u"a b\0c d", 7), {u"a", u"b"}},
      {"non-ASCII text", u"다운로드 파일", {u"다운로드", u"파일"}},
  };
  CTokenEx splitter;
  ExpectSplits(splitter, cases);
}

TEST(CTokenExTest, WithoutTheQuoteFlagQuotesAreOrdinaryCharacters) {
  CTokenEx splitter;
  EXPECT_EQ(splitter.Split(u"\"a b\" c", false), 3);
  EXPECT_EQ(Tokens(splitter), (std::vector<std::u16string>{u"\"a", u"b\"", u"c"}));
}

TEST(CTokenTest, SplitsAtUnderscores) {
  const SplitCase cases[] = {
      {"two parts", u"abc_4096", {u"abc", u"4096"}},
      {"no separator gives the whole text", u"abc 4096", {u"abc 4096"}},
      {"empty text", u"", {}},
      {"consecutive separators", u"a__b_", {u"a", u"", u"b"}},
  };
  CToken splitter;
  ExpectSplits(splitter, cases);
}

TEST(CTokenTest, ASecondSplitReplacesTheFirstTokens) {
  CToken splitter;
  ASSERT_EQ(splitter.Split(u"a_b_c_d", true), 4);
  ASSERT_EQ(splitter.Split(u"x_y", true), 2);
  EXPECT_EQ(Tokens(splitter), (std::vector<std::u16string>{u"x", u"y"}));
  // Index 2 lies past the two tokens of the second split.
  EXPECT_EQ(splitter.Token(2), u"");  // no stale token from the first split
  EXPECT_EQ(splitter.Token(-1), u"");
}

TEST(CTokenExTest, KeepsAtMostTheTableSizeAndDropsTheRest) {
  std::u16string text;
  // Token i is "t" followed by the digit i % 10, ten more tokens than the table holds.
  for (size_t i = 0; i < CTokenTable::kMaxTokens + 10; ++i) text += u"t" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u" ";
  CTokenEx splitter;
  ASSERT_EQ(splitter.Split(text, true), static_cast<int>(CTokenTable::kMaxTokens));
  EXPECT_EQ(splitter.Token(0), u"t0");
  // 1023 % 10 = 3, so "t3" is the last kept token and index 1024 is already past them.
  EXPECT_EQ(splitter.Token(1023), u"t3");
  EXPECT_EQ(splitter.Token(1024), u"");

  // Many empty tokens (only separators) are capped the same way.
  EXPECT_EQ(splitter.Split(std::u16string(5000, u' '), true), static_cast<int>(CTokenTable::kMaxTokens));
}

}  // namespace
