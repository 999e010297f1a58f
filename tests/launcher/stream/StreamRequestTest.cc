/*
 * Tests the steps that turn a player's request into a request to a peer. ParseStreamQuery takes a
 * decoded query only when it names one file and one allowed peer, and ResolveStreamRange clamps a
 * player's range to the file size. BuildPeerHeaderLines rewrites the player's header for the peer,
 * and BuildStreamRequest puts the query, the range and those lines into one _STREAM_REQUEST. The
 * peer port checks are tested on their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/stream/PeerAddress.h"
#include "launcher/stream/StreamQuery.h"
#include "launcher/stream/StreamRequestBuilder.h"
#include "launcher/web/HttpText.h"

namespace {

using Error = StreamQuery::Error;
using namespace std::string_literals;

// The cases are grouped by the error they yield. "127.1" fails even with loopback allowed, so
// short dotted forms are not taken. A repeated key, a missing key, an extra key, a key with no
// value or a value holding '=' all give kShape.
TEST(ParseStreamQueryTest, TakesOnlyWhatNamesOneFileAndOneUnicastPeer) {
  const struct {
    const char* query;  // as the request workers decode it
    bool allowLoopback;
    Error error;
  } cases[] = {
      {"file=77_1000&ip=10.0.0.5&port=8080", false, Error::kNone},
      {"port=8080&ip=10.0.0.5&file=a.b-C_0", false, Error::kNone},
      {"file=77_1000&ip=127.0.0.1&port=8080", true, Error::kNone},
      {"file=77_1000&ip=10.0.0.5&port=65535", false, Error::kNone},
      {"file=77_1000&ip=127.0.0.1&port=8080", false, Error::kAddress},
      {"file=77_1000&ip=127.1&port=8080", true, Error::kAddress},
      {"file=77_1000&ip=0.0.0.0&port=8080", false, Error::kAddress},
      {"file=77_1000&ip=224.0.0.1&port=8080", false, Error::kAddress},
      {"file=77_1000&ip=255.255.255.255&port=8080", false, Error::kAddress},
      {"file=77_1000&ip=peer.example&port=8080", false, Error::kAddress},
      {"file=77_1000&ip=10.0.0.5\r\nX: y&port=8080", false, Error::kAddress},
      {"file=77_1000&ip=10.0.0.5&port=0", false, Error::kPort},
      {"file=77_1000&ip=10.0.0.5&port=65536", false, Error::kPort},
      {"file=77_1000&ip=10.0.0.5&port=80a", false, Error::kPort},
      {"file=77_1000 HTTP/1.1\r\nX: y&ip=10.0.0.5&port=80", false, Error::kFile},
      {"file=771000&ip=10.0.0.5&port=80", false, Error::kFile},
      {"file=_1000&ip=10.0.0.5&port=80", false, Error::kFile},
      {"file=77_&ip=10.0.0.5&port=80", false, Error::kFile},
      {"file=7/7_1000&ip=10.0.0.5&port=80", false, Error::kFile},
      {"file=77_1_000&ip=10.0.0.5&port=80", false, Error::kFile},
      {"file=77_1234567890123456789&ip=10.0.0.5&port=80", false, Error::kFile},
      // more blocks than a block index counts
      {"file=77_999999999999999999&ip=10.0.0.5&port=80", false, Error::kFile},
      {"file=77_1000&ip=10.0.0.5&port=80&x=1", false, Error::kShape},
      {"file=77_1000&ip=10.0.0.5", false, Error::kShape},
      {"file=77_1000&file=77_1000&port=80", false, Error::kShape},
      {"file=77_1000&ip=10.0.0.5&port", false, Error::kShape},
      {"file=77_1000&ip=10.0.0.5&port=80=80", false, Error::kShape},
  };
  for (const auto& c : cases) {
    // The query is streamed with a failure so that the failing case can be seen.
    EXPECT_EQ(ParseStreamQuery(c.query, c.allowLoopback).error, c.error) << c.query;
  }
  // The part before the underscore may be at most 64 characters: 64 passes and 65 fails.
  const std::string idOf64(64, 'i');
  EXPECT_TRUE(ParseStreamQuery("file=" + idOf64 + "_1&ip=10.0.0.5&port=80", false).IsValid());
  EXPECT_FALSE(ParseStreamQuery("file=" + idOf64 + "i_1&ip=10.0.0.5&port=80", false).IsValid());
  // A percent-encoded CRLF becomes a real line break once decoded, and the file check still
  // rejects it, so decoding before parsing lets no header through.
  const std::string encoded = UrlDecode("file=77_1000%0D%0AX:%20y&ip=10.0.0.5&port=80");
  EXPECT_EQ(ParseStreamQuery(encoded, false).error, Error::kFile);
}

// The size comes from the digits after the underscore, so "77_1000" gives size 1000.
TEST(ParseStreamQueryTest, KeepsTheValues) {
  const StreamQuery query = ParseStreamQuery("file=77_1000&ip=10.0.0.5&port=8080", false);
  EXPECT_EQ(query.file, "77_1000");
  EXPECT_EQ(query.size, 1000);
  EXPECT_EQ(query.ip, "10.0.0.5");
  EXPECT_EQ(query.port, 8080);
}

// The file size is 1000, so its last byte is 999. For example, {400, 0} is open and gives last 999
// with length 999 - 400 + 1 = 600. {100, 5000} is clamped to 999 with length 900. A start at or
// past 1000, or an end before the start, cannot be satisfied.
TEST(ResolveStreamRangeTest, AnnouncesExactlyWhatIsDelivered) {
  const struct {
    int64_t start, end;  // as read from the Range line (end 0: open)
    bool satisfiable;
    int64_t last, length;
  } cases[] = {
      {0, 0, true, 999, 1000},     {400, 0, true, 999, 600},  {1000, 2999, false, 0, 0},
      {100, 199, true, 199, 100},  {100, 5000, true, 999, 900}, {100, 1000, true, 999, 900},
      {999, 0, true, 999, 1},      {1000, 0, false, 0, 0},    {5000, 0, false, 0, 0},
      {500, 100, false, 0, 0},     {5, 5, true, 5, 1},
  };
  for (const auto& c : cases) {
    const StreamRange range = ResolveStreamRange(1000, c.start, c.end);
    EXPECT_EQ(range.satisfiable, c.satisfiable) << c.start << "-" << c.end;
    // The other fields of a range that cannot be satisfied are not checked.
    if (!c.satisfiable) continue;
    EXPECT_EQ(range.start, c.start);
    EXPECT_EQ(range.last, c.last) << c.start << "-" << c.end;
    EXPECT_EQ(range.contentLength, c.length) << c.start << "-" << c.end;
  }
  // An empty file satisfies no range, not even an open one from 0.
  EXPECT_FALSE(ResolveStreamRange(0, 0, 0).satisfiable);
}

// Each line keeps its own CRLF, so a plain join can be compared with one expected string.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line;
  return text;
}

TEST(BuildPeerHeaderLinesTest, PassesOnThePlayersOwnLinesButNotItsConnectionLines) {
  const StreamQuery query = ParseStreamQuery("file=77_1000&ip=10.0.0.5&port=8080", false);
  // ffprobe's request, line by line.
  const std::string ffprobe =
      "GET /_http_stream?file=77_1000&ip=10.0.0.5&port=8080 HTTP/1.1\r\n"
      "User-Agent: Lavf/59.27.100\r\nAccept: */*\r\nRange: bytes=0-\r\nConnection: close\r\n"
      "Host: 127.0.0.1:20790\r\nIcy-MetaData: 1\r\n\r\n";
  // The rewritten request line comes first, then Authorization and Host from the query. After them
  // come the player's own lines in their order, without its Range, Connection and Host lines and
  // without the blank line at the end.
  EXPECT_EQ(Joined(BuildPeerHeaderLines(query, "peer:pw", ffprobe)),
            "GET /_httpstream.mp4?file=77_1000 HTTP/1.1\r\n"
            "Authorization: Basic cGVlcjpwdw==\r\n"
            "Host: 10.0.0.5:8080\r\n"
            "User-Agent: Lavf/59.27.100\r\nAccept: */*\r\nIcy-MetaData: 1\r\n");
  // The "s" suffix keeps the embedded NUL in the string. Names are matched without regard to case.
  // A line with a bare LF, a folded line, a line with an empty name and a line with a NUL are
  // dropped whole, so Injected never reaches the peer. A colon or a tab inside a value is kept,
  // and nothing after the blank line is read.
  const std::string tricky =
      "GET /x HTTP/1.1\r\nhost: other\r\nAUTHORIZATION: Basic x\r\nkeep-alive: 5\r\nProxy-Connection: k\r\n"
      "te: trailers\r\nUpgrade: h2c\r\nX-Ok: a: b\r\nX-Bad: a\nInjected: 1\r\n no-name\r\n: empty\r\n"
      "X-Nul: a\0b\r\nX-Tab:\ta\r\n\r\nX-After-The-End: 1\r\n"s;
  // With an empty credential there is no Authorization line.
  EXPECT_EQ(Joined(BuildPeerHeaderLines(query, "", tricky)),
            "GET /_httpstream.mp4?file=77_1000 HTTP/1.1\r\nHost: 10.0.0.5:8080\r\nX-Ok: a: b\r\nX-Tab:\ta\r\n");
}

TEST(BuildStreamRequestTest, FillsTheRecord) {
  const StreamQuery query = ParseStreamQuery("file=77_1000&ip=10.0.0.5&port=8080", false);
  // A range from 400 on a file of 1000 gives rangeEnd 999 and contentLength 600. The player's
  // header has no other lines, so three lines are expected: the request line, Authorization and
  // Host.
  const _STREAM_REQUEST request =
      BuildStreamRequest(query, ResolveStreamRange(1000, 400, 0), "peer:pw", "GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(request.peerAddress, "10.0.0.5");
  EXPECT_EQ(request.port, 8080);
  EXPECT_EQ(request.file, "77_1000");
  EXPECT_EQ(request.rangeStart, 400);
  EXPECT_EQ(request.rangeEnd, 999);
  EXPECT_EQ(request.size, 1000);
  EXPECT_EQ(request.contentLength, 600);
  EXPECT_EQ(request.headerLines.size(), 3u);
}

TEST(PeerAddressTest, PortsAsNumbersAndTexts) {
  EXPECT_TRUE(IsPeerPortNumber(1));
  EXPECT_TRUE(IsPeerPortNumber(65535));
  EXPECT_FALSE(IsPeerPortNumber(0));
  EXPECT_FALSE(IsPeerPortNumber(65536));
  // The check takes an int64_t, so a value whose low bits are 80 but which has bit 32 set is
  // rejected, not cut down to 80.
  EXPECT_FALSE(IsPeerPortNumber(int64_t{1} << 32 | 80));
  // Leading zeros pass up to five characters; six characters fail even though the value is still
  // 80.
  EXPECT_EQ(ParsePeerPort("00080"), 80);
  EXPECT_FALSE(ParsePeerPort("000080"));
  EXPECT_FALSE(ParsePeerPort("-80"));
  EXPECT_FALSE(ParsePeerPort(""));
}

}  // namespace
