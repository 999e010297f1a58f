/*
 * Drives CFtpReplyParser with byte streams cut at every possible piece size and expects the same
 * replies whatever the cuts. FeedInPieces calls Parse on each piece again and again, resuming from
 * the pointer Parse hands back, until Parse reports indeterminate (it needs more bytes) or bad.
 * That way several replies in one read all come out. A multi-line reply is reported once, with the
 * code and text of its closing line, and blank lines are skipped. A malformed line or one longer
 * than kMaxLineLength leaves the parser bad until Reset, which also discards a half-read reply.
 */
#include "foundation/ftp/FtpReply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What one feed produced: the completed replies in order as (code, line) pairs, and whether the
// parser reported bad.
struct Outcome {
  std::vector<std::pair<int, std::string>> replies;
  bool bad = false;
};

// Feeds `input` in pieces of `piece` bytes, collecting every reply.
Outcome FeedInPieces(const std::string& input, size_t piece) {
  CFtpReplyParser parser;
  Outcome outcome;
  for (size_t at = 0; at < input.size() && !outcome.bad; at += piece) {
    const char* next = input.data() + at;
    const char* const end = input.data() + std::min(input.size(), at + piece);
    for (;;) {
      FtpReply reply;
      // Parse returns the outcome and where it stopped. After a good reply, rest points just past
      // that reply's last line, so the next pass of the loop picks up any further reply in the
      // same piece.
      const auto [result, rest] = parser.Parse(reply, next, end);
      next = rest;
      if (result == CFtpReplyParser::Result::bad) {
        outcome.bad = true;
        break;
      }
      if (result == CFtpReplyParser::Result::indeterminate) break;
      outcome.replies.emplace_back(reply.code, reply.line);
    }
  }
  return outcome;
}

TEST(CFtpReplyParserTest, AssemblesRepliesHoweverTheReadsCutThem) {
  const struct {
    const char* what;
    std::string input;
    Outcome expected;
  } cases[] = {
      {"one line", "220 ready\r\n", {{{220, "220 ready"}}}},
      {"two replies in one read", "200 Binary\r\n227 Entering Passive Mode (127,0,0,1,4,1).\r\n",
       {{{200, "200 Binary"}, {227, "227 Entering Passive Mode (127,0,0,1,4,1)."}}}},
      {"multi-line reply acts as its last line", "220-Welcome\r\n220-to the server\r\n220 ready\r\n",
       {{{220, "220 ready"}}}},
      {"inner lines that look like codes", "211-Features:\r\n 213 inside\r\n200 other code\r\n211-same code, dash\r\n211 End\r\n",
       {{{211, "211 End"}}}},
      {"multi-line then single", "230-Hello\r\n230 Logged in\r\n213 5\r\n", {{{230, "230 Logged in"}, {213, "213 5"}}}},
      {"bare LF line ends", "331 Password\n230 ok\n", {{{331, "331 Password"}, {230, "230 ok"}}}},
      {"code alone", "200\r\n", {{{200, "200"}}}},
      {"blank lines between replies", "\r\n350 Ready\r\n\n", {{{350, "350 Ready"}}}},
      {"partial reply waits", "220 rea", {}},
      {"unfinished multi-line waits", "220-a\r\n220 b", {}},
      {"not a reply", "hello\r\n", {{}, true}},
      {"four digits", "2000 x\r\n", {{}, true}},
      {"no separator", "200x\r\n", {{}, true}},
      {"code out of range", "600 x\r\n", {{}, true}},
      {"good then garbage", "200 ok\r\nxyz\r\n331 later\r\n", {{{200, "200 ok"}}, true}},
  };
  for (const auto& c : cases) {
    // Every piece size from one byte to the whole input is tried, so each cut inside a code,
    // inside a CR LF pair and between replies is exercised.
    for (size_t piece = 1; piece <= c.input.size(); ++piece) {
      const Outcome got = FeedInPieces(c.input, piece);
      EXPECT_EQ(got.replies, c.expected.replies) << c.what << ", pieces of " << piece;
      EXPECT_EQ(got.bad, c.expected.bad) << c.what << ", pieces of " << piece;
    }
  }
}

TEST(CFtpReplyParserTest, ALineLongerThanTheLimitIsBad) {
  // "200 " plus kMaxLineLength - 4 letters makes a line of exactly kMaxLineLength characters
  // before CR LF, which must still parse; one more letter must be bad, whatever the read size.
  const std::string longest = "200 " + std::string(CFtpReplyParser::kMaxLineLength - 4, 'a');
  const std::string tooLong = longest + "a";
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, tooLong.size() + 2}) {
    EXPECT_EQ(FeedInPieces(longest + "\r\n", piece).replies.size(), 1u) << piece;
    EXPECT_TRUE(FeedInPieces(tooLong + "\r\n", piece).bad) << piece;
  }
}

TEST(CFtpReplyParserTest, StaysBadUntilResetAndResetDropsAPartialReply) {
  CFtpReplyParser parser;
  FtpReply reply;
  const std::string garbage = "junk\r\n";
  EXPECT_EQ(parser.Parse(reply, garbage.data(), garbage.data() + garbage.size()).first,
            CFtpReplyParser::Result::bad);
  const std::string good = "220 ok\r\n";
  // Once bad, even a well-formed reply is refused.
  EXPECT_EQ(parser.Parse(reply, good.data(), good.data() + good.size()).first, CFtpReplyParser::Result::bad);

  parser.Reset();
  const std::string partial = "220-first connection's greeting\r\n";
  EXPECT_EQ(parser.Parse(reply, partial.data(), partial.data() + partial.size()).first,
            CFtpReplyParser::Result::indeterminate);
  // Reset drops the unfinished 220- reply, so "331 x" is read as a fresh reply rather than as an
  // inner line of the old one.
  parser.Reset();
  const std::string next = "331 x\r\n";
  const auto [result, rest] = parser.Parse(reply, next.data(), next.data() + next.size());
  EXPECT_EQ(result, CFtpReplyParser::Result::good);
  EXPECT_EQ(rest, next.data() + next.size());
  EXPECT_EQ(reply.code, 331);
}

}  // namespace
