/*
 * Tests the HTTP request helpers. ParseGetRequest splits a raw header into method, decoded target
 * and an optional byte range, and reports failures as an error code that ParseErrorText turns into
 * fixed text. TraceableRequestLine returns only the first line, with query values removed.
 */
#include "launcher/web/WebRequest.h"

#include <gtest/gtest.h>

namespace {

using Error = ParsedGetRequest::Error;

TEST(ParseGetRequestTest, ReadsMethodAndDecodedTarget) {
  // The target comes back decoded: %7B%22a%22%3A1%7D becomes {"a":1} and the plus becomes a space.
  // The protocol and the header lines that follow are not part of it.
  const ParsedGetRequest request =
      ParseGetRequest("GET /?callback=f&method=connect&data=%7B%22a%22%3A1%7D+x HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_EQ(request.error, Error::kNone);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/?callback=f&method=connect&data={\"a\":1} x");
}

TEST(ParseGetRequestTest, RefusesRequestLinesItCannotRead) {
  // A line with no space at all fails as kNoSpace. A line that has a space but no protocol after a
  // target fails as kNoProtocol. An empty header has no lines.
  const struct {
    const char* header;
    Error error;
  } cases[] = {
      {"GET /a\r\nHost: h\r\n\r\n", Error::kNoProtocol},
      {"HTTP/1.1 GET /a\r\n\r\n", Error::kNoProtocol},   // the protocol before the first space
      {"GET HTTP/1.1\r\n\r\n", Error::kNoProtocol},      // nothing between them
      {"GET/aHTTP/1.1\r\n\r\n", Error::kNoSpace},
      {"", Error::kNoLines},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseGetRequest(c.header).error, c.error) << c.header;
  // Each error code has its own fixed text, compared here word for word.
  EXPECT_EQ(ParseErrorText(Error::kNoProtocol), "Parse1 Error");
  EXPECT_EQ(ParseErrorText(Error::kNoSpace), "Parse2 Error");
  EXPECT_EQ(ParseErrorText(Error::kNoLines), "Header Information is wrong");
}

TEST(ParseGetRequestTest, ReadsTheRangeOfTheLastRangeLine) {
  // Only the last Range line counts: with 5-9 and then 7-, the result is start 7 and end 0. An
  // open end reads as 0. A missing header, bounds that are not numbers, or three bounds all leave
  // both values at 0.
  const struct {
    const char* lines;
    int64_t start;
    int64_t end;
  } cases[] = {
      {"", 0, 0},
      {"Range: bytes=100-\r\n", 100, 0},
      {"Range: bytes=100-200\r\n", 100, 200},
      {"Range: bytes=5-9\r\nRange: bytes=7-\r\n", 7, 0},
      {"Range: bytes=abc-def\r\n", 0, 0},
      {"Range: bytes=1-2-3\r\n", 0, 0},  // three bounds: left as they were
  };
  for (const auto& c : cases) {
    // Each case's lines sit between a request line and the blank line that ends the header.
    const ParsedGetRequest request = ParseGetRequest(std::string("GET /_http_stream?f=1 HTTP/1.1\r\n") + c.lines + "\r\n");
    EXPECT_EQ(request.rangeStart, c.start) << c.lines;
    EXPECT_EQ(request.rangeEnd, c.end) << c.lines;
  }
}

TEST(TraceableRequestLineTest, ShowsParameterNamesButNeverTheirValues) {
  // Only parameter names survive. Each value is dropped up to the next & or the space before the
  // protocol, so neither data nor control bytes such as an escape sequence reach the result. A
  // target without a query is kept whole, and every line after the first is cut.
  EXPECT_EQ(TraceableRequestLine("GET /?callback=cb&method=start_down&data=SECRETHEX HTTP/1.1\r\nHost: x\r\n\r\n"),
            "GET /?callback&method&data HTTP/1.1");
  EXPECT_EQ(TraceableRequestLine("GET /socket.io/1/ HTTP/1.1\r\n\r\n"), "GET /socket.io/1/ HTTP/1.1");
  EXPECT_EQ(TraceableRequestLine("GET /?a=\x1b[2J HTTP/1.1\r\n"), "GET /?a HTTP/1.1");
}

}  // namespace
