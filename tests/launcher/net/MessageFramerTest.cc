/*
 * Checks CMessageFramer, which cuts a receive stream into HTTP requests or WebSocket frames. Each
 * stream is replayed through Feed at every read size from one byte to its whole length, and the
 * same deliveries, offsets and ending are required each time. Cases are written as tagged pieces,
 * and Expected derives the outcome from them, so a case states only where messages lie and whether
 * the connection closes. Two more tests cover a POST without Content-Length, whose body depends on
 * the read size, and ParseContentLength alone.
 */
#include "launcher/net/MessageFramer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr size_t kCapacity = 0x100000;

// One message as the framer delivered it: what kind, and where in the stream.
struct Delivery {
  std::string tag;
  size_t offset;
  size_t length;
  bool operator==(const Delivery&) const = default;
};

struct Outcome {
  std::vector<Delivery> deliveries;
  bool closed = false;
  size_t leftover = 0;  // bytes still waiting when the stream ended open
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  for (const auto& d : o.deliveries) os << "[" << d.tag << " @" << d.offset << " +" << d.length << "] ";
  return os << (o.closed ? "closed" : "open") << " leftover " << o.leftover;
}

// Reads the framer's state after Next has returned, so a POST header delivery shows as kHeaderSeen
// and any other non-GET HTTP delivery is tagged as a body.
std::string TagOf(const CMessageFramer& framer) {
  if (framer.Kind() == FRAMING_WEBSOCKET) return "frame";
  const auto& http = framer.Http();
  if (http.RequestKind() == CHttpRequestFramer::kGet) return "GET";
  return http.State() == CHttpRequestFramer::kHeaderSeen ? "POST header" : "POST body";
}

// The socket's receive loop: after every read of `chunk` bytes, take messages
// until the framer needs more.
Outcome Feed(int kind, const std::string& stream, size_t chunk) {
  CMessageFramer framer;
  framer.SetKind(kind);
  Outcome out;
  size_t consumed = 0;
  for (size_t fed = 0; fed < stream.size();) {
    fed = std::min(stream.size(), fed + chunk);
    for (;;) {
      // Each outer pass makes up to `chunk` more bytes available, and Next sees only the
      // unconsumed window from `consumed` to `fed`. kIndeterminate means the window holds no whole
      // message yet; kBad ends the stream with the deliveries so far and leftover 0.
      const FrameResult next = framer.Next(std::string_view(stream).substr(consumed, fed - consumed), kCapacity);
      if (next.status == FrameStatus::kIndeterminate) break;
      if (next.status == FrameStatus::kBad) {
        out.closed = true;
        return out;
      }
      // The tag and offset are taken before consumed advances, so they describe the message just
      // returned.
      out.deliveries.push_back({TagOf(framer), consumed, next.length});
      consumed += next.length;
    }
  }
  out.leftover = stream.size() - consumed;
  return out;
}

std::string Get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:20790\r\n\r\n"; }

// Content-Length is passed as text so cases can put malformed or overflowing values in it.
std::string PostHeader(const std::string& contentLength) {
  return "POST /_filelist HTTP/1.1\r\nHost: 127.0.0.1:20790\r\nContent-Length: " + contentLength + "\r\n\r\n";
}

// A client frame header (masked unless told otherwise) and `payload` bytes of it.
std::string ClientFrame(unsigned opcode, uint64_t declared, size_t payload, bool masked = true) {
  std::string f(1, static_cast<char>(0x80 | opcode));
  const unsigned maskBit = masked ? 0x80 : 0;
  // Lengths up to 125 fit the second byte; up to 0xFFFF they take marker 126 and two big-endian
  // bytes; above that, marker 127 and eight bytes. A masked declared 300 gives 0xFE, 0x01, 0x2C.
  if (declared <= 125) {
    f.push_back(static_cast<char>(maskBit | declared));
  } else if (declared <= 0xFFFF) {
    f.push_back(static_cast<char>(maskBit | 126));
    for (int shift = 8; shift >= 0; shift -= 8) f.push_back(static_cast<char>(declared >> shift));
  } else {
    f.push_back(static_cast<char>(maskBit | 127));
    for (int shift = 56; shift >= 0; shift -= 8) f.push_back(static_cast<char>(declared >> shift));
  }
  // The four masking-key bytes follow the length. `payload` may differ from `declared`, so a case
  // can send a header that announces more than it carries.
  if (masked) f += "\x5a\x17\xc3\x08";
  return f + std::string(payload, 'w');
}

std::string ClientFrame(unsigned opcode, uint64_t length) { return ClientFrame(opcode, length, length); }

// `frame` with its FIN, RSV and opcode byte replaced.
std::string WithFirstByte(unsigned byte, std::string frame) {
  // Callers pass 0x01 to clear FIN, and 0xC1, 0xA1 or 0x91 to set FIN plus one RSV bit, each with
  // opcode 1.
  frame[0] = static_cast<char>(byte);
  return frame;
}

// A stream made of pieces; each tagged piece must be delivered whole, as that tag.
struct Piece {
  std::string tag;  // empty: never delivered
  std::string bytes;
};

struct Case {
  const char* name;
  int kind;
  std::vector<Piece> pieces;
  bool closes;
};

Outcome Expected(const Case& c) {
  Outcome e;
  size_t offset = 0;
  for (const Piece& p : c.pieces) {
    // Untagged pieces add up as leftover, so a case can end with a partial message still waiting.
    if (!p.tag.empty()) e.deliveries.push_back({p.tag, offset, p.bytes.size()});
    else e.leftover += p.bytes.size();
    offset += p.bytes.size();
  }
  // A closing case keeps the deliveries of pieces before its untagged one but ends with leftover
  // 0, since Feed returns as soon as Next reports kBad.
  if (c.closes) {
    e.closed = true;
    e.leftover = 0;
  }
  return e;
}

TEST(MessageFramerTest, EachCaseEndsTheSameInEveryChunkSize) {
  enum : unsigned { kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10, kContinuation = 0 };
  const size_t largestFrame = CMessageFramer::kMaxWebSocketFrame;
  const std::vector<Case> cases = {
      {"GET split anywhere", FRAMING_HTTP_REQUEST, {{"GET", Get("/a")}}, false},
      {"two GETs in one read are two requests",
       FRAMING_HTTP_REQUEST,
       {{"GET", Get("/socket.io/?EIO=3")}, {"GET", Get("/b")}},
       false},
      {"POST header, body by its Content-Length, then a GET",
       FRAMING_HTTP_REQUEST,
       {{"POST header", PostHeader("11")}, {"POST body", "hello=world"}, {"GET", Get("/next")}},
       false},
      {"POST with Content-Length 0 has an empty body",
       FRAMING_HTTP_REQUEST,
       {{"POST header", PostHeader("0")}, {"POST body", ""}, {"GET", Get("/c")}},
       false},
      {"Content-Length is taken afresh for each POST",
       FRAMING_HTTP_REQUEST,
       {{"POST header", PostHeader("5")},
        {"POST body", "abcde"},
        {"POST header", PostHeader("3")},
        {"POST body", "xyz"},
        {"GET", Get("/d")}},
       false},
      {"a header without its blank line waits", FRAMING_HTTP_REQUEST, {{"", "GET /e HTTP/1.1\r\nHost: x\r\n"}}, false},
      {"another method closes", FRAMING_HTTP_REQUEST, {{"", "OPTIONS / HTTP/1.1\r\n\r\n"}}, true},
      {"HEAD closes after the GET before it",
       FRAMING_HTTP_REQUEST,
       {{"GET", Get("/f")}, {"", "HEAD / HTTP/1.1\r\n\r\n"}},
       true},
      {"a response line closes", FRAMING_HTTP_REQUEST, {{"", "HTTP/1.1 200 OK\r\n\r\n"}}, true},
      {"a malformed Content-Length closes", FRAMING_HTTP_REQUEST, {{"", PostHeader("12abc") + "x"}}, true},
      {"a body that can never fit closes", FRAMING_HTTP_REQUEST, {{"", PostHeader("2000000")}}, true},
      {"text frame of 0", FRAMING_WEBSOCKET, {{"frame", ClientFrame(kText, 0)}}, false},
      {"text frame of 125", FRAMING_WEBSOCKET, {{"frame", ClientFrame(kText, 125)}}, false},
      {"text frame of 126", FRAMING_WEBSOCKET, {{"frame", ClientFrame(kText, 126)}}, false},
      {"text frame of 65535", FRAMING_WEBSOCKET, {{"frame", ClientFrame(kText, 65535)}}, false},
      {"text frame of 65536", FRAMING_WEBSOCKET, {{"frame", ClientFrame(kText, 65536)}}, false},
      {"text frame of 70000", FRAMING_WEBSOCKET, {{"frame", ClientFrame(kText, 70000)}}, false},
      {"the largest frame a request job holds",
       FRAMING_WEBSOCKET,
       {{"frame", ClientFrame(kText, largestFrame - 14)}},
       false},
      {"frames back to back, binary ones by their length too",
       FRAMING_WEBSOCKET,
       {{"frame", ClientFrame(kBinary, 300)},
        {"frame", ClientFrame(kText, 2)},
        {"frame", ClientFrame(kBinary, 0)},
        {"", ClientFrame(kText, 40).substr(0, 20)}},
       false},
      {"close, ping and pong frames",
       FRAMING_WEBSOCKET,
       {{"frame", ClientFrame(kClose, 2)}, {"frame", ClientFrame(kPing, 0)}, {"frame", ClientFrame(kPong, 4)}},
       false},
      {"an unmasked frame closes", FRAMING_WEBSOCKET, {{"", ClientFrame(kText, 5, 5, false)}}, true},
      {"a frame that is not final closes", FRAMING_WEBSOCKET, {{"", WithFirstByte(0x01, ClientFrame(kText, 5))}}, true},
      {"RSV1 closes after the frames before it",
       FRAMING_WEBSOCKET,
       {{"frame", ClientFrame(kText, 1)}, {"", WithFirstByte(0xC1, ClientFrame(kText, 5))}},
       true},
      {"RSV2 closes", FRAMING_WEBSOCKET, {{"", WithFirstByte(0xA1, ClientFrame(kText, 5))}}, true},
      {"RSV3 closes", FRAMING_WEBSOCKET, {{"", WithFirstByte(0x91, ClientFrame(kText, 5))}}, true},
      {"opcode 0 closes after the frames before it",
       FRAMING_WEBSOCKET,
       {{"frame", ClientFrame(kText, 5)}, {"", ClientFrame(kContinuation, 5)}},
       true},
      {"a frame beyond the job size closes before its payload arrives",
       FRAMING_WEBSOCKET,
       {{"", ClientFrame(kText, largestFrame - 13, 50)}},
       true},
      {"a frame declaring 2^63 bytes closes", FRAMING_WEBSOCKET, {{"", ClientFrame(kBinary, 1ull << 63, 8)}}, true},
      {"a control frame with an extended length closes", FRAMING_WEBSOCKET, {{"", ClientFrame(kPing, 126, 126)}}, true},
      {"bytes on a socket whose framing was never chosen close it", FRAMING_LENGTH_PREFIXED, {{"", "x"}}, true},
  };
  for (const Case& c : cases) {
    std::string stream;
    for (const Piece& p : c.pieces) stream += p.bytes;
    const Outcome want = Expected(c);
    // With every read size tried, each message boundary falls at every position inside some read;
    // the first mismatching size is reported and the remaining sizes skipped.
    for (size_t chunk = 1; chunk <= stream.size(); ++chunk) {
      const Outcome got = Feed(c.kind, stream, chunk);
      if (got != want) {
        ADD_FAILURE() << c.name << ", reads of " << chunk << " bytes:\n  got  " << got << "\n  want " << want;
        break;
      }
    }
  }
}

TEST(MessageFramerTest, APostWithoutContentLengthTakesTheBytesThatAreThereAsItsBody) {
  // Removes the 19-character Content-Length line, leaving a 51-byte header ahead of the 15-byte
  // body, 66 bytes in all.
  const std::string header = PostHeader("x").replace(PostHeader("x").find("Content-Length: x\r\n"), 19, "");
  const std::string body = "path=/a&size=10";
  const std::string stream = header + body;
  for (size_t chunk = 1; chunk <= stream.size(); ++chunk) {
    // The body is what has arrived by the read that follows the header's end
    // (or, when that read ended exactly with the header, by the next one).
    size_t fedAtHeader = (header.size() + chunk - 1) / chunk * chunk;
    // Reads of 10 put the header's end inside the read that ends at 60, so the body is 9 bytes
    // with 6 left. With reads of 17 the header ends a read exactly, so the body comes from the
    // next read, ending at 68 and capped at 66, and takes all 15.
    if (fedAtHeader == header.size()) fedAtHeader += chunk;
    const size_t bodyLength = std::min(stream.size(), fedAtHeader) - header.size();
    // What arrives after is read as a request of its own, which no method starts:
    // the connection ends once enough of it is there to tell.
    const size_t rest = body.size() - bodyLength;
    // Fewer than five bytes after the body are expected to wait as leftover; five or more close
    // the connection, as the 6 left by reads of 10 do.
    const bool closes = rest >= 5;
    const Outcome want{{{"POST header", 0, header.size()}, {"POST body", header.size(), bodyLength}},
                       closes,
                       closes ? 0 : rest};
    const Outcome got = Feed(FRAMING_HTTP_REQUEST, stream, chunk);
    ASSERT_EQ(got, want) << "reads of " << chunk << " bytes";
  }
}

TEST(MessageFramerTest, ContentLengthIsReadFromItsHeaderLineOnly) {
  const struct {
    const char* header;
    int64_t length;
  } cases[] = {
      {"POST / HTTP/1.1\r\nContent-Length: 42\r\n\r\n", 42},
      {"POST / HTTP/1.1\r\ncontent-length:7\r\n\r\n", 7},
      {"POST / HTTP/1.1\r\nX-Content-Length: 9\r\n\r\n", CHttpRequestFramer::kNoContentLength},
      {"POST /Content-Length: 9 HTTP/1.1\r\n\r\n", CHttpRequestFramer::kNoContentLength},
      {"POST / HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 4\r\n\r\n", 4},
      {"POST / HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\n", -2},
      {"POST / HTTP/1.1\r\nContent-Length: -4\r\n\r\n", -2},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", -2},
  };
  // Per the cases, the name matches regardless of case and only at the start of a header line, and
  // repeated equal values count once. Conflicting, negative or overflowing values give -2, and
  // absence gives kNoContentLength.
  for (const auto& c : cases) EXPECT_EQ(ParseContentLength(c.header), c.length) << c.header;
}

}  // namespace
