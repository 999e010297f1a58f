#include "launcher/stream/BlockBufferManager.h"

#include <sys/mman.h>

#include <cstring>

#include "launcher/stream/BlockQueue.h"

BlockMemory::BlockMemory() {
  void* mapped = mmap(nullptr, BLOCK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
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
    buffer = found != byIndex_.end() ? found->second : AllocateBuffer(session, index, length);
  }
  if (!buffer) return 0;
  // Only this block's filling session writes here, and the buffer stays until the
  // block is delivered, which it cannot be before it is full.
  const size_t fill = buffer->fillPosition.load(std::memory_order_relaxed);
  const size_t room = buffer->expectedLength > fill ? buffer->expectedLength - fill : 0;
  const size_t n = std::min(room, static_cast<size_t>(count));
  if (n == 0) return 0;
  std::memcpy(buffer->DataStart() + fill, data, n);
  buffer->fillPosition.store(fill + n, std::memory_order_seq_cst);
  return static_cast<int>(n);
}

_ALLOCED_BUFFER* CBlockBufferManager::AllocateBuffer(PeerSessionKey session, int32_t index, int32_t length) {
  if (length <= 0 || length > BLOCK_SIZE) return nullptr;
  int slot = 0;
  while (slot < kSlots && (slotMask_ & (1u << slot))) ++slot;
  if (slot == kSlots) return nullptr;

  _ALLOCED_BUFFER* buffer = nullptr;
  const auto own = bySession_.find(session);
  // A session's buffer is taken again once its block is delivered.
  if (own != bySession_.end() && !byIndex_.count(own->second->index)) {
    buffer = own->second;
  } else {
    auto fresh = std::make_unique<_ALLOCED_BUFFER>();
    if (!fresh->memory.IsValid()) return nullptr;
    buffer = fresh.get();
    buffers_[buffer] = std::move(fresh);
    if (own != bySession_.end()) {
      _ALLOCED_BUFFER* previous = own->second;
      own->second = buffer;
      FreeIfUnused(previous);
    } else {
      bySession_[session] = buffer;
    }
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
  byIndex_[index] = buffer;
  return buffer;
}

int CBlockBufferManager::ReleaseSessionBuffer(PeerSessionKey session) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto own = bySession_.find(session);
  if (own == bySession_.end()) return 0;
  _ALLOCED_BUFFER* buffer = own->second;
  bySession_.erase(own);
  FreeIfUnused(buffer);
  return 1;
}

_ALLOCED_BUFFER* CBlockBufferManager::FindByIndex(int32_t index) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = byIndex_.find(index);
  return found != byIndex_.end() ? found->second : nullptr;
}

void CBlockBufferManager::OnDelivered(int32_t index) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = byIndex_.find(index);
  if (found == byIndex_.end()) return;
  _ALLOCED_BUFFER* buffer = found->second;
  byIndex_.erase(found);
  slotMask_ &= ~buffer->slotBit;
  buffer->slotBit = 0;
  FreeIfUnused(buffer);
}

void CBlockBufferManager::FreeIfUnused(_ALLOCED_BUFFER* buffer) {
  if (buffer->slotBit != 0) return;  // its block is undelivered
  for (const auto& [session, kept] : bySession_) {
    if (kept == buffer) return;
  }
  buffers_.erase(buffer);
}

uint32_t CBlockBufferManager::SlotMask() {
  std::lock_guard<std::mutex> guard(lock_);
  return slotMask_;
}

size_t CBlockBufferManager::BufferCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return buffers_.size();
}
