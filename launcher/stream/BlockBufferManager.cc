/*
 * Holds the memory of each block being fetched, keyed by block index. Write finds or allocates a
 * block's buffer under the lock and copies bytes after its fill position outside it; FindByIndex
 * gives the sending side the buffer; OnDelivered frees the block's slot and keeps at most one
 * buffer for the next block. Each buffer's memory is an anonymous private mapping of BLOCK_SIZE
 * bytes, released with munmap.
 */
#include "launcher/stream/BlockBufferManager.h"

#include <sys/mman.h>

#include <cstring>

#include "launcher/stream/BlockQueue.h"

BlockMemory::BlockMemory() {
  void* mapped = mmap(nullptr, BLOCK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // On failure data_ stays null and IsValid reports false, which AllocateBuffer checks before
  // taking a slot.
  if (mapped != MAP_FAILED) data_ = static_cast<char*>(mapped);
}

BlockMemory::~BlockMemory() {
  if (data_) munmap(data_, BLOCK_SIZE);
}

int CBlockBufferManager::Write(PeerSessionKey session, int32_t index, int32_t length, const char* data, int count) {
  if (count <= 0) return 0;
  _ALLOCED_BUFFER* buffer = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = byIndex_.find(index);
    // The first write to an index allocates its buffer; later writes reuse it whatever session and
    // length they pass.
    buffer = found != byIndex_.end() ? found->second.get() : AllocateBuffer(session, index, length);
  }
  if (!buffer) return 0;
  // Only this block's filling session writes here, and the buffer stays until the
  // block is delivered, which it cannot be before it is full.
  const size_t fill = buffer->fillPosition.load(std::memory_order_relaxed);
  // Bytes past expectedLength are dropped: with expectedLength 1000 and 900 stored, a count of 500
  // stores 100 and returns 100; a full buffer returns 0.
  const size_t room = buffer->expectedLength > fill ? buffer->expectedLength - fill : 0;
  const size_t n = std::min(room, static_cast<size_t>(count));
  if (n == 0) return 0;
  std::memcpy(buffer->DataStart() + fill, data, n);
  // The fill position is stored after the copy, so a reader that sees the new position also sees
  // the copied bytes.
  buffer->fillPosition.store(fill + n, std::memory_order_seq_cst);
  return static_cast<int>(n);
}

_ALLOCED_BUFFER* CBlockBufferManager::AllocateBuffer(PeerSessionKey session, int32_t index, int32_t length) {
  if (length <= 0 || length > BLOCK_SIZE) return nullptr;
  int slot = 0;
  while (slot < kSlots && (slotMask_ & (1u << slot))) ++slot;
  if (slot == kSlots) return nullptr;
  std::unique_ptr<_ALLOCED_BUFFER> buffer;
  if (!kept_.empty()) {
    buffer = std::move(kept_.back());
    kept_.pop_back();
  } else {
    buffer = std::make_unique<_ALLOCED_BUFFER>();
    // A failed mapping returns null before any slot bit is set, leaving the mask unchanged.
    if (!buffer->memory.IsValid()) return nullptr;
  }
  slotMask_ |= 1u << slot;
  buffer->slotBit = 1u << slot;
  buffer->fillingSession = session;
  buffer->sendPosition = 0;
  buffer->sendCursor = 0;
  buffer->fillPosition.store(0, std::memory_order_relaxed);
  buffer->capacity = BLOCK_SIZE;
  buffer->expectedLength = static_cast<uint32_t>(length);
  buffer->index = index;
  _ALLOCED_BUFFER* taken = buffer.get();
  byIndex_[index] = std::move(buffer);
  return taken;
}

_ALLOCED_BUFFER* CBlockBufferManager::FindByIndex(int32_t index) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = byIndex_.find(index);
  return found != byIndex_.end() ? found->second.get() : nullptr;
}

void CBlockBufferManager::OnDelivered(int32_t index) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = byIndex_.find(index);
  if (found == byIndex_.end()) return;
  std::unique_ptr<_ALLOCED_BUFFER> buffer = std::move(found->second);
  byIndex_.erase(found);
  slotMask_ &= ~buffer->slotBit;
  buffer->slotBit = 0;
  // Beyond kKeptBuffers (1) the buffer is destroyed here, which unmaps its memory.
  if (kept_.size() < kKeptBuffers) kept_.push_back(std::move(buffer));
}

uint32_t CBlockBufferManager::SlotMask() {
  std::lock_guard<std::mutex> guard(lock_);
  return slotMask_;
}

size_t CBlockBufferManager::BufferCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return byIndex_.size() + kept_.size();
}
