#include <gtest/gtest.h>

#include <string>

#include "launcher/net/MessageFramer.h"

namespace {

// A block reply as the peer session reads it: the head alone (kind 4), then raw body
// bytes. The body holds blank lines of its own, which must stay body whatever
// pieces the reply arrives in.
TEST(ResponseFramingTest, AHeadEndsAtItsFirstBlankLineInEveryChunkSize) {
  const std::string head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-21/100\r\n\r\n";
  const std::string body = "\r\n\r\nfirst\r\n\r\nblock\r\n\r\n";
  const std::string stream = head + body;

  for (size_t chunk = 1; chunk <= stream.size(); ++chunk) {
    CMessageFramer framer;
    framer.SetKind(FRAMING_HTTP_RESPONSE);
    std::string framedHead;
    std::string framedBody;
    size_t consumed = 0;
    for (size_t fed = 0; fed < stream.size();) {
      fed = std::min(stream.size(), fed + chunk);
      for (;;) {
        const std::string_view available = std::string_view(stream).substr(consumed, fed - consumed);
        const FrameResult next = framer.Next(available, 0x100000);
        ASSERT_NE(next.status, FrameStatus::kBad) << "chunk " << chunk;
        if (next.status == FrameStatus::kIndeterminate) break;
        consumed += next.length;
        if (framer.Kind() == FRAMING_HTTP_RESPONSE) {
          ASSERT_TRUE(framedHead.empty()) << "chunk " << chunk;
          framedHead = available.substr(0, next.length);
          framer.SetKind(FRAMING_RAW);
        } else {
          framedBody += available.substr(0, next.length);
        }
      }
    }
    EXPECT_EQ(framedHead, head) << "chunk " << chunk;
    EXPECT_EQ(framedBody, body) << "chunk " << chunk;
  }
}

}  // namespace
