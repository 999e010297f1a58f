/*
 * Tests queue buffers built on pooled chunks. Each chunk has base, read, cursor and write
 * pointers, and Pending counts the bytes between read and write. On AcquireChunk,
 * CTransactionQueueBuf rewinds its current chunk if all of that chunk's bytes are confirmed, and
 * otherwise adds one from the pool. A chunk's new returns null once the pool is empty, which lets
 * tests drain the pool to reach the failure paths.
 */
#include "foundation/QueueBuf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using SmallBuf = CQueueBuf<0x1000>;
using SmallTxBuf = CTransactionQueueBuf<0x1000>;
using Chunk = _SMALL_QUEUE_CHUNK;

void Fill(Chunk* c, size_t n) {
  std::memset(c->write, 'x', n);
  c->write += n;
}

TEST(CTransactionQueueBufTest, ReusesAConfirmedChunkElseAddsOne) {
  SmallTxBuf buf;
  ASSERT_TRUE(buf.IsValid());
  EXPECT_EQ(buf.CurrentIndex(), 0);
  EXPECT_EQ(buf.Count(), 1);
  EXPECT_EQ(buf.IsReleased(), 0);

  Chunk* first = buf.GetChunk(0);
  Fill(first, 100);
  // Moving read up to write marks every byte confirmed, which lets AcquireChunk rewind this chunk,
  // return index 0 and set reset.
  first->read += 100;  // all confirmed
  EXPECT_EQ(buf.AcquireChunk(0), 0);
  EXPECT_EQ(first->write, first->base);
  EXPECT_EQ(first->reset, 1);

  Fill(first, 10);  // unconfirmed bytes stay put
  // With 10 bytes unconfirmed the chunk cannot be rewound, so a second chunk is added at index 1.
  EXPECT_EQ(buf.AcquireChunk(0), 1);
  EXPECT_EQ(buf.Count(), 2);
  EXPECT_EQ(first->Pending(), 10u);
}

TEST(CTransactionQueueBufTest, FailsRatherThanOverwriteWhenNoChunkIsFree) {
  // Hold every chunk of the pool but the buffer's own with unsent data.
  SmallTxBuf buf;
  Fill(buf.GetChunk(0), 1);
  // Takes chunks until new returns null, which ends the loop with the pool empty.
  std::vector<std::unique_ptr<Chunk>> others;
  while (Chunk* c = new Chunk) others.emplace_back(c);
  // -1 means no chunk could be had; the buffer keeps its one chunk and its pending byte.
  EXPECT_EQ(buf.AcquireChunk(0), -1);
  EXPECT_EQ(buf.Count(), 1);
  EXPECT_EQ(buf.GetChunk(0)->Pending(), 1u);

  // Returning one chunk to the pool lets the next acquire succeed.
  others.pop_back();
  EXPECT_EQ(buf.AcquireChunk(0), 1);
}

TEST(CQueueBufTest, ReleasedWhenItHasNoLiveChunk) {
  {
    SmallBuf buf;
    EXPECT_EQ(buf.IsReleased(), 0);
    EXPECT_EQ(buf.CurrentIndex(), -1);
    EXPECT_EQ(buf.AcquireChunk(0), -1);
    Chunk* c = buf.GetChunk();
    EXPECT_FALSE(Chunk::IsPooled(reinterpret_cast<char*>(c) + 64));  // the middle of a chunk
  }
  std::vector<std::unique_ptr<Chunk>> all;
  while (Chunk* c = new Chunk) all.emplace_back(c);
  SmallBuf starved;
  // Built while the pool is empty, the buffer gets no chunk and reports itself released.
  EXPECT_EQ(starved.IsReleased(), 1);
}

TEST(QueueChunkTest, CompactionMovesUnconsumedBytesToBase) {
  SmallBuf buf;
  Chunk* c = buf.GetChunk();
  std::memcpy(c->write, "0123456789", 10);
  c->write += 10;
  c->read += 5;
  c->cursor = c->read;
  // Compact shifts the 5 unread bytes down to base and moves read and cursor with them.
  c->Compact();
  EXPECT_EQ(c->read, c->base);
  EXPECT_EQ(c->cursor, c->base);
  EXPECT_EQ(c->Pending(), 5u);
  EXPECT_EQ(std::string(c->base, 5), "56789");
}

}  // namespace

namespace {

// A chunk that held bytes comes back from the pool all zero, also where its slot's
// pages are shared with its header or its neighbour.
template <class ChunkType>
void ExpectReusedChunksZeroed() {
  // Each round frees three chunks filled with 0xA5 and then takes three more, so slots just freed
  // are checked for zero after MakeFresh, three times over.
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<ChunkType>> dirty;
    for (int i = 0; i < 3; ++i) {
      ChunkType* c = new ChunkType;
      ASSERT_NE(c, nullptr);
      c->MakeFresh();
      std::memset(c->data, 0xA5, sizeof c->data);
      dirty.emplace_back(c);
    }
    dirty.clear();
    for (int i = 0; i < 3; ++i) {
      std::unique_ptr<ChunkType> fresh(new ChunkType);
      ASSERT_NE(fresh, nullptr);
      fresh->MakeFresh();
      const auto* bytes = reinterpret_cast<const unsigned char*>(fresh->data);
      size_t nonZero = 0;
      for (size_t b = 0; b < sizeof fresh->data; ++b) nonZero += bytes[b] != 0;
      EXPECT_EQ(nonZero, 0u) << "round " << round << ", chunk " << i;
    }
  }
}

TEST(QueueChunkTest, AReusedChunkIsAllZero) {
  ExpectReusedChunksZeroed<_SMALL_QUEUE_CHUNK>();
  ExpectReusedChunksZeroed<_QUEUE_CHUNK>();
}

}  // namespace
