// The receive buffers of one stream: each block being fetched is written into a
// 10 MiB buffer, from which the player's connection sends it straight on. A
// delivered buffer is kept for the stream's next block, whichever session fetches
// it (one block is outstanding at a time, so one or two buffers serve a stream);
// any more go back to the system at once, and the rest with the stream.
//
// Sides: a peer session fills a buffer (fill position, published with release after
// the copy); the player's writer sends it (send position and cursor, its own). The
// maps are guarded by the manager's lock; a buffer's bytes are copied outside it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "launcher/stream/PeerSessionKey.h"

// BLOCK_SIZE bytes mapped straight from the system and unmapped when freed, so a
// freed buffer never lingers in the heap; pages cost memory only once written.
class BlockMemory {
 public:
  BlockMemory();
  ~BlockMemory();
  BlockMemory(const BlockMemory&) = delete;
  BlockMemory& operator=(const BlockMemory&) = delete;
  char* Data() const { return data_; }
  bool IsValid() const { return data_ != nullptr; }

 private:
  char* data_ = nullptr;
};

struct _ALLOCED_BUFFER {
  uint32_t slotBit = 0;  // 1 << slot while its block is undelivered
  PeerSessionKey fillingSession;
  BlockMemory memory;
  size_t sendPosition = 0;  // bytes handed to the player's socket and completed
  std::atomic<size_t> fillPosition{0};
  size_t sendCursor = 0;  // start of the next send
  uint32_t capacity = 0;
  uint32_t expectedLength = 0;  // the length of the block it holds
  int32_t index = -1;           // the block it holds

  char* DataStart() const { return memory.Data(); }
};

class CBlockBufferManager {
 public:
  static constexpr int kSlots = 7;

  CBlockBufferManager() = default;
  CBlockBufferManager(const CBlockBufferManager&) = delete;
  CBlockBufferManager& operator=(const CBlockBufferManager&) = delete;

  // Buffers kept for reuse once their block is delivered.
  static constexpr size_t kKeptBuffers = 1;

  // Stores up to `count` bytes for block `index` of `length` bytes after what the
  // block's buffer already holds: the bytes stored (0 when no buffer could be had
  // or it is full). The first bytes of a block take a buffer in the lowest free
  // slot: a kept one, else a new one.
  int Write(PeerSessionKey session, int32_t index, int32_t length, const char* data, int count);
  // The buffer of an undelivered block, or null. Valid until that block is delivered.
  _ALLOCED_BUFFER* FindByIndex(int32_t index);
  // The block was sent whole: its slot is freed, and the buffer is kept for the
  // next block or given back.
  void OnDelivered(int32_t index);

  uint32_t SlotMask();
  size_t BufferCount();

 private:
  _ALLOCED_BUFFER* AllocateBuffer(PeerSessionKey session, int32_t index, int32_t length);

  std::mutex lock_;
  std::map<int32_t, std::unique_ptr<_ALLOCED_BUFFER>> byIndex_;  // undelivered blocks
  std::vector<std::unique_ptr<_ALLOCED_BUFFER>> kept_;           // delivered, for reuse
  uint32_t slotMask_ = 0;
};
