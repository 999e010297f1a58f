/*
 * Hands out the blocks of a byte range under one lock: given-back rests first, oldest first, then
 * new blocks by increasing index with offsets computed from the range start.
 */
#include "launcher/stream/BlockQueue.h"

#include <algorithm>

int64_t BlockCountFor(int64_t end, int64_t rangeStart) {
  const int64_t remaining = end - rangeStart;
  if (remaining <= 0) return 0;
  // Ceiling division: 25 MiB gives two full blocks plus one for the last 5 MiB, so 3.
  return remaining / BLOCK_SIZE + (remaining % BLOCK_SIZE != 0 ? 1 : 0);
}

CBlockQueue::CBlockQueue(int64_t end, int64_t rangeStart)
    : end_(end),
      rangeStart_(rangeStart),
      blockCount_(static_cast<int32_t>(std::clamp<int64_t>(BlockCountFor(end, rangeStart), 0, kMaxBlockCount))) {}

int CBlockQueue::NextBlock(_BLOCK& out) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!givenBack_.empty()) {
    out = givenBack_.front();
    givenBack_.pop_front();
    return 1;
  }
  if (nextIndex_ >= blockCount_) return 0;
  const int32_t index = nextIndex_++;
  out = _BLOCK{};
  out.offset = rangeStart_ + static_cast<int64_t>(index) * BLOCK_SIZE;
  // Only the last block can be shorter: with end at rangeStart + 25 MiB, index 2 starts 20 MiB in
  // and gets 5 MiB.
  out.length = static_cast<int32_t>(std::min<int64_t>(BLOCK_SIZE, end_ - out.offset));
  out.end = out.offset + out.length;
  out.index = index;
  return 1;
}

void CBlockQueue::Requeue(const _BLOCK& block) {
  std::lock_guard<std::mutex> guard(lock_);
  const bool listed = std::any_of(givenBack_.begin(), givenBack_.end(),
                                  [&block](const _BLOCK& b) { return b.index == block.index; });
  if (!listed) givenBack_.push_back(block);
}

bool CBlockQueue::HasBlocksLeft() {
  std::lock_guard<std::mutex> guard(lock_);
  return !givenBack_.empty() || nextIndex_ < blockCount_;
}
