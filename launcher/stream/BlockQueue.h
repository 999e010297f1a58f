// A stream's byte range cut into blocks of at most 10 MiB, handed out in order to
// the peer sessions that fetch them; a dropped session gives the rest of its block
// back, and that rest is handed out again before any new block.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

inline constexpr int32_t BLOCK_SIZE = 0xA00000;  // 10 MiB

struct _BLOCK {
  int64_t offset = 0;  // file position of the block's first byte
  int64_t end = 0;     // one past its last byte
  int32_t length = 0;  // at most BLOCK_SIZE
  int32_t index = 0;   // its number in the stream (0 at the range start)
  int32_t received = 0;
  uint32_t startTick = 0;
  double speed = 0;  // MiB/s
  uint32_t requestTick = 0;
  int32_t continuation = 0;  // 1 for the rest of a block a dropped session gave back
  int32_t headerSeen = 0;
};

// Blocks needed for the bytes from `rangeStart` up to (not including) `end`; 0 when
// the range is empty. May exceed what a block index can count: callers refuse such
// a range (see kMaxBlockCount).
int64_t BlockCountFor(int64_t end, int64_t rangeStart);
inline constexpr int64_t kMaxBlockCount = 0x7FFFFFFF;

class CBlockQueue {
 public:
  // The blocks of [rangeStart, end): `end` is one past the last byte to deliver.
  CBlockQueue(int64_t end, int64_t rangeStart);

  // The oldest given-back block, else the next new one: 1; 0 when none is left.
  int NextBlock(_BLOCK& out);
  // Gives a block's rest back (already moved past its received bytes); a block
  // with the same index already given back is not added twice.
  void Requeue(const _BLOCK& block);
  // Whether NextBlock would give a block.
  bool HasBlocksLeft();

  int32_t BlockCount() const { return blockCount_; }

 private:
  const int64_t end_;
  const int64_t rangeStart_;
  const int32_t blockCount_;
  std::mutex lock_;
  int32_t nextIndex_ = 0;
  std::deque<_BLOCK> givenBack_;
};
