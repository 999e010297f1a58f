/*
 * Tests the block queue and the block buffer manager. The queue cuts the range from a start offset
 * to an end offset into blocks of BLOCK_SIZE, hands them out in index order, and serves a
 * given-back rest before any new block. The buffer manager stores bytes written for a block index
 * by any session, up to the block's length, in at most kSlots undelivered buffers. After delivery
 * it keeps one buffer for reuse by the next block.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/stream/BlockBufferManager.h"
#include "launcher/stream/BlockQueue.h"

namespace {

constexpr int64_t MiB = 1024 * 1024;

// One block's offset and length as NextBlock yields it; defaulted equality lets a whole plan be
// compared at once.
struct PlannedBlock {
  int64_t offset;
  int32_t length;
  bool operator==(const PlannedBlock&) const = default;
};

// Drains the queue while checking that indices run 0, 1, 2 with no gap and that each block's end
// is offset plus length.
std::vector<PlannedBlock> Plan(CBlockQueue& queue) {
  std::vector<PlannedBlock> blocks;
  _BLOCK block;
  while (queue.NextBlock(block)) {
    EXPECT_EQ(block.index, static_cast<int32_t>(blocks.size()));
    EXPECT_EQ(block.end, block.offset + block.length);
    blocks.push_back({block.offset, block.length});
  }
  return blocks;
}

TEST(CBlockQueueTest, CutsTheRangeIntoBlocksOfTenMebibytes) {
  const struct {
    const char* what;
    int64_t end;
    int64_t start;
    std::vector<PlannedBlock> blocks;
  } cases[] = {
      {"25 MiB from 0", 25 * MiB, 0, {{0, BLOCK_SIZE}, {10 * MiB, BLOCK_SIZE}, {20 * MiB, 5 * MiB}}},
      {"exactly 20 MiB", 20 * MiB, 0, {{0, BLOCK_SIZE}, {10 * MiB, BLOCK_SIZE}}},
      {"1000 bytes from 400", 1000, 400, {{400, 600}}},
      {"a range that stops short of the file (bytes 1000-2999)", 3000, 1000, {{1000, 2000}}},
      {"one byte", 1, 0, {{0, 1}}},
      {"one byte past a block", 10 * MiB + 1, 0, {{0, BLOCK_SIZE}, {10 * MiB, 1}}},
      {"start at the end", 1000, 1000, {}},
      {"start past the end", 1000, 2000, {}},
  };
  for (const auto& c : cases) {
    // The constructor takes the end first, then the start.
    CBlockQueue queue(c.end, c.start);
    EXPECT_EQ(queue.BlockCount(), static_cast<int32_t>(c.blocks.size())) << c.what;
    EXPECT_EQ(Plan(queue), c.blocks) << c.what;
    EXPECT_FALSE(queue.HasBlocksLeft()) << c.what;
  }
}

TEST(CBlockQueueTest, BlockCountsPastWhatAnIndexHoldsAreReportedWhole) {
  // BlockCountFor returns a count wider than the 32-bit block index, so counts past kMaxBlockCount
  // are not cut off.
  EXPECT_EQ(BlockCountFor(kMaxBlockCount * BLOCK_SIZE, 0), kMaxBlockCount);
  EXPECT_EQ(BlockCountFor(kMaxBlockCount * BLOCK_SIZE + 1, 0), kMaxBlockCount + 1);
  // 999999999999999999 / 10485760 is 95367431640 with 6553599 bytes left over, so the count rounds
  // up to 95367431641.
  EXPECT_EQ(BlockCountFor(999999999999999999, 0), 95367431641);
}

TEST(CBlockQueueTest, AGivenBackRestComesFirstAndOnlyOnce) {
  CBlockQueue queue(25 * MiB, 0);
  _BLOCK first;
  ASSERT_TRUE(queue.NextBlock(first));
  // A hand-made rest: 4 MiB of block 0 arrived, so 6 MiB remain from offset 4 MiB, marked as a
  // continuation.
  _BLOCK rest = first;
  rest.offset += 4 * MiB;
  rest.length -= static_cast<int32_t>(4 * MiB);
  rest.continuation = 1;
  queue.Requeue(rest);
  // Giving back the same rest twice still yields it only once.
  queue.Requeue(rest);
  _BLOCK next;
  ASSERT_TRUE(queue.NextBlock(next));
  EXPECT_EQ(next.index, 0);
  EXPECT_EQ(next.offset, 4 * MiB);
  EXPECT_EQ(next.length, 6 * MiB);
  EXPECT_EQ(next.continuation, 1);
  // After the rest the queue resumes at index 1; serving the rest did not use up a fresh index.
  ASSERT_TRUE(queue.NextBlock(next));
  EXPECT_EQ(next.index, 1);
  EXPECT_EQ(next.continuation, 0);
}

class CBlockBufferManagerTest : public ::testing::Test {
 protected:
  int Write(PeerSessionKey session, int32_t index, int32_t length, const std::string& bytes) {
    return buffers_.Write(session, index, length, bytes.data(), static_cast<int>(bytes.size()));
  }
  std::string Filled(int32_t index) {
    _ALLOCED_BUFFER* buffer = buffers_.FindByIndex(index);
    return buffer ? std::string(buffer->DataStart(), buffer->fillPosition.load()) : std::string("<none>");
  }

  // Two distinct session keys; the addresses only serve as key values.
  const PeerSessionKey a_{reinterpret_cast<const void*>(0x1000), 1};
  const PeerSessionKey b_{reinterpret_cast<const void*>(0x2000), 2};
  CBlockBufferManager buffers_;
};

TEST_F(CBlockBufferManagerTest, ARestWrittenByAnotherSessionContinuesTheSameBuffer) {
  EXPECT_EQ(Write(a_, 0, 10, "abcd"), 4);
  // a dropped out; b takes the rest (index 0, six bytes left)
  EXPECT_EQ(Write(b_, 0, 6, "efghij"), 6);
  EXPECT_EQ(Filled(0), "abcdefghij");
}

TEST_F(CBlockBufferManagerTest, BytesPastTheBlockAreNotStored) {
  // The block length of 4 caps what is stored: four of six bytes are taken, and the return value
  // counts stored bytes, so a later write to the full block returns 0.
  EXPECT_EQ(Write(a_, 0, 4, "abcdef"), 4);
  EXPECT_EQ(Write(a_, 0, 4, "g"), 0);
  EXPECT_EQ(Filled(0), "abcd");
}

TEST_F(CBlockBufferManagerTest, ADeliveredBufferServesTheNextBlockAndOnlyOneIsKept) {
  Write(a_, 0, 4, "abcd");
  _ALLOCED_BUFFER* first = buffers_.FindByIndex(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(buffers_.SlotMask(), 1u);
  // Delivery frees the slot (bit 0 of the mask clears) but keeps the buffer itself.
  buffers_.OnDelivered(0);
  EXPECT_EQ(buffers_.SlotMask(), 0u);
  EXPECT_EQ(buffers_.BufferCount(), 1u);
  // Whichever session fetches the next block takes it, emptied.
  Write(b_, 1, 4, "wxyz");
  // The kept buffer is reused, emptied, for index 1 even though another session writes it.
  EXPECT_EQ(buffers_.FindByIndex(1), first);
  EXPECT_EQ(Filled(1), "wxyz");
  Write(a_, 2, 4, "1234");
  // Index 2 needs a second buffer because the first still holds undelivered index 1; after both
  // are delivered only one is kept.
  EXPECT_EQ(buffers_.BufferCount(), 2u);
  buffers_.OnDelivered(1);
  buffers_.OnDelivered(2);
  EXPECT_EQ(buffers_.BufferCount(), 1u);
}

TEST_F(CBlockBufferManagerTest, AtMostSevenUndeliveredBlocksHoldASlot) {
  // Seven sessions, each writing its own index, take every slot, giving the 7-bit mask 0x7F.
  for (int32_t i = 0; i < CBlockBufferManager::kSlots; ++i) {
    const PeerSessionKey session{reinterpret_cast<const void*>(0x1000 * (i + 1)), static_cast<uint32_t>(i)};
    EXPECT_EQ(Write(session, i, 4, "abcd"), 4);
  }
  EXPECT_EQ(buffers_.SlotMask(), 0x7Fu);
  const PeerSessionKey eighth{reinterpret_cast<const void*>(0x9000), 9};
  // An eighth index stores nothing while all slots are held; delivering index 3 frees one slot,
  // and the write then succeeds.
  EXPECT_EQ(Write(eighth, 7, 4, "abcd"), 0);
  buffers_.OnDelivered(3);
  EXPECT_EQ(Write(eighth, 7, 4, "abcd"), 4);
  EXPECT_EQ(buffers_.SlotMask(), 0x7Fu);
}

}  // namespace
