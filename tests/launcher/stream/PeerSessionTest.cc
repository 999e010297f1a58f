/*
 * Tests CPeerSession::ParseResponseHeader, which accepts a reply only as a 206 for exactly the
 * block's bytes, and UpdateBlockSpeed, which measures a block's rate and reports when its length
 * is reached.
 */
#include "launcher/stream/PeerSession.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sets only offset, length and end (offset plus length); other fields keep their defaults.
_BLOCK BlockAt(int64_t offset, int32_t length) {
  _BLOCK block;
  block.offset = offset;
  block.length = length;
  block.end = offset + length;
  return block;
}

bool Accepts(const std::string& head, const _BLOCK& block) {
  return CPeerSession::ParseResponseHeader(head.data(), static_cast<int>(head.size()), block);
}

TEST(CPeerSessionTest, AcceptsOnlyA206ForTheBlocksOwnBytes) {
  // The second 10 MiB block: bytes 10485760 to 20971519 inclusive.
  const _BLOCK block = BlockAt(10485760, 10485760);
  const struct {
    const char* what;
    std::string head;
    bool accepted;
  } cases[] = {
      {"its range", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 10485760-20971519/26214400\r\n\r\n", true},
      {"no Content-Range", "HTTP/1.1 206 Partial Content\r\n\r\n", true},
      {"unknown total", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 10485760-20971519/*\r\n\r\n", true},
      {"the whole file", "HTTP/1.1 200 OK\r\nContent-Length: 26214400\r\n\r\n", false},
      {"other bytes", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-10485759/26214400\r\n\r\n", false},
      {"a shorter range", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 10485760-10485761/26214400\r\n\r\n",
       false},
      {"a malformed range", "HTTP/1.1 206 Partial Content\r\nContent-Range: 10485760-20971519\r\n\r\n", false},
      {"not satisfiable", "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */26214400\r\n\r\n", false},
      {"no HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false},
  };
  // A 206 with no Content-Range passes; a stated range must match the block's first and last byte
  // exactly, though its total may be unknown.
  for (const auto& c : cases) EXPECT_EQ(Accepts(c.head, block), c.accepted) << c.what;
}

TEST(UpdateBlockSpeedTest, MeasuresOverTheTimePassedAndOneSecondAtTheLeast) {
  _BLOCK block = BlockAt(0, 4 * 1024 * 1024);
  // Ticks are milliseconds; speed is MiB per elapsed second, counting at least one second.
  block.startTick = 1000;
  EXPECT_FALSE(UpdateBlockSpeed(block, 1024 * 1024, 1500));
  EXPECT_DOUBLE_EQ(block.speed, 1.0);  // 1 MiB, half a second in: per one second
  EXPECT_FALSE(UpdateBlockSpeed(block, 1024 * 1024, 2900));
  EXPECT_NEAR(block.speed, 2.0 / 1.9, 1e-9);  // 1.9 s is not one second
  EXPECT_FALSE(UpdateBlockSpeed(block, 1024 * 1024, 4000));
  EXPECT_DOUBLE_EQ(block.speed, 1.0);  // 3 MiB in three seconds
  // The fourth MiB completes the 4 MiB block, so the update reports true.
  EXPECT_TRUE(UpdateBlockSpeed(block, 1024 * 1024, 5000));
  // Across the wrap of the 32-bit tick count.
  _BLOCK wrapped = BlockAt(0, 100);
  wrapped.startTick = 0xFFFFFF00u;
  // The unsigned difference 0x00000F00 - 0xFFFFFF00 wraps to 0x1000, a positive interval, so the
  // speed stays positive.
  EXPECT_TRUE(UpdateBlockSpeed(wrapped, 100, 0x00000F00u));
  EXPECT_GT(wrapped.speed, 0);
}

}  // namespace
