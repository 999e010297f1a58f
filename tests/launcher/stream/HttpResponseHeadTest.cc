/*
 * Tests ParseResponseHead, which reads an HTTP response head from the bytes received so far. It
 * reports kGood with the head's length, status code and Content-Range; kIndeterminate while more
 * bytes could still complete a head; or kBad once the bytes cannot be an HTTP head or the head
 * passes the size limit. The cases cover range validity, every chunking of one reply, and early
 * refusal.
 */
#include "launcher/stream/HttpResponseHead.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 400-999 is 600 bytes, matching the Content-Length, out of a total of 1000.
const std::string kRangeReply =
    "HTTP/1.1 206 Partial Content\r\nServer: nginx\r\nContent-Length: 600\r\n"
    "Content-Range: bytes 400-999/1000\r\n\r\n";

TEST(ParseResponseHeadTest, ReadsTheStatusAndTheContentRange) {
  const struct {
    const char* what;
    std::string bytes;
    FrameStatus status;
    int code;
    bool hasRange;
    bool rangeValid;
    ContentRange range;
  } cases[] = {
      {"a range reply", kRangeReply, FrameStatus::kGood, 206, true, true, {400, 999, 1000}},
      {"200 without range", "HTTP/1.0 200 OK\r\n\r\n", FrameStatus::kGood, 200, false, false, {}},
      {"any case", "HTTP/1.1 206 x\r\ncontent-range: BYTES 0-0/*\r\n\r\n", FrameStatus::kGood, 206, true, true,
       {0, 0, -1}},
      {"a 416 names no bytes", "HTTP/1.1 416 No\r\nContent-Range: bytes */1000\r\n\r\n", FrameStatus::kGood, 416,
       true, true, {-1, -1, 1000}},
      {"two ranges that disagree", "HTTP/1.1 206 x\r\nContent-Range: bytes 0-9/20\r\nContent-Range: bytes 0-8/20\r\n\r\n",
       FrameStatus::kGood, 206, true, false, {0, 9, 20}},
      {"last before first", "HTTP/1.1 206 x\r\nContent-Range: bytes 9-0/20\r\n\r\n", FrameStatus::kGood, 206, true,
       false, {}},
      {"last past the total", "HTTP/1.1 206 x\r\nContent-Range: bytes 0-20/20\r\n\r\n", FrameStatus::kGood, 206, true,
       false, {}},
      {"no reason text", "HTTP/1.1 206\r\n\r\n", FrameStatus::kGood, 206, false, false, {}},
      {"another protocol", "ICY 200 OK\r\n\r\n", FrameStatus::kBad, 0, false, false, {}},
      {"a status of two digits", "HTTP/1.1 20 OK\r\n\r\n", FrameStatus::kBad, 0, false, false, {}},
      {"no status at all", "HTTP/1.1\r\n\r\n", FrameStatus::kBad, 0, false, false, {}},
      {"a lone line", "HTTP/1.1 206 Partial\r\n", FrameStatus::kIndeterminate, 0, false, false, {}},
  };
  for (const auto& c : cases) {
    const ResponseHead head = ParseResponseHead(c.bytes);
    EXPECT_EQ(head.status, c.status) << c.what;
    EXPECT_EQ(head.statusCode, c.code) << c.what;
    EXPECT_EQ(head.hasContentRange, c.hasRange) << c.what;
    EXPECT_EQ(head.contentRangeValid, c.rangeValid) << c.what;
    // Range fields are checked only for ranges the parser calls valid.
    if (c.rangeValid) {
      EXPECT_EQ(head.contentRange.first, c.range.first) << c.what;
      EXPECT_EQ(head.contentRange.last, c.range.last) << c.what;
      EXPECT_EQ(head.contentRange.total, c.range.total) << c.what;
    }
    if (c.status == FrameStatus::kGood) {
      // Each good case ends at its blank line, so the head's length is the whole input.
      EXPECT_EQ(head.length, c.bytes.size()) << c.what;
    }
  }
}

// The head arrives in pieces of every size; the body that follows holds a blank
// line of its own, which must stay body.
TEST(ParseResponseHeadTest, FindsTheSameHeadInEveryChunkSize) {
  const std::string body = "\r\n\r\nbody bytes\r\n\r\n";
  const std::string stream = kRangeReply + body;
  // Each prefix is parsed again from the start: it must never be kBad, and once the blank line is
  // in, the head length must exclude the body's own blank lines.
  for (size_t chunk = 1; chunk <= stream.size(); ++chunk) {
    ResponseHead head;
    size_t fed = 0;
    while (fed < stream.size()) {
      fed = std::min(stream.size(), fed + chunk);
      head = ParseResponseHead(std::string_view(stream).substr(0, fed));
      ASSERT_NE(head.status, FrameStatus::kBad) << "chunk " << chunk;
      if (head.status == FrameStatus::kGood) break;
    }
    ASSERT_EQ(head.status, FrameStatus::kGood) << "chunk " << chunk;
    EXPECT_EQ(head.length, kRangeReply.size()) << "chunk " << chunk;
    EXPECT_EQ(head.contentRange.first, 400) << "chunk " << chunk;
  }
}

TEST(ParseResponseHeadTest, RefusesAStreamAtItsFirstForeignByteAndAHeadPastTheLimit) {
  // "H" could still grow into "HTTP", while "HTX" cannot.
  EXPECT_EQ(ParseResponseHead("H").status, FrameStatus::kIndeterminate);
  EXPECT_EQ(ParseResponseHead("HTX").status, FrameStatus::kBad);
  EXPECT_EQ(ParseResponseHead("<html>").status, FrameStatus::kBad);
  const std::string endless = "HTTP/1.1 200 OK\r\nX: " + std::string(100, 'x');
  // The prefix is 120 bytes (17 for the status line, 3 for "X: ", 100 of x) with no blank line:
  // past a 64-byte limit it is bad, and under 4096 it is still waiting.
  EXPECT_EQ(ParseResponseHead(endless, 64).status, FrameStatus::kBad);
  EXPECT_EQ(ParseResponseHead(endless, 4096).status, FrameStatus::kIndeterminate);
}

}  // namespace
