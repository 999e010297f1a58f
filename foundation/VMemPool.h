// A fixed pool of objects in one block of memory, given to a type as a mix-in base
// (class T : public CVMemPool<T, N>): T's new and delete take and return slots
// without the heap, and any pointer can be checked cheaply for being a live pooled
// object before it is used.
//
// The block (reserved on the first allocation, never freed) holds a ring of free
// slot numbers, the in-use bitmap and the slots. Slots are handed out in the order
// they were returned; an exhausted pool returns null at once and never grows.
//
// A pool shared by several types (a base and its derived classes) names its slot
// size up front with `SlotSize`; each user checks sizeof against it at compile time,
// and an allocation larger than a slot returns null.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "foundation/BitSet.h"

template <typename T, uint32_t N, size_t SlotSize = 0>
class CVMemPool {
 public:
  static void* operator new(size_t size) noexcept { return Alloc(size); }
  static void operator delete(void* p) noexcept { Free(p); }

  static constexpr uint32_t kDefaultCapacity = N;

  // Bytes of one slot, rounded up so every slot is suitably aligned.
  static constexpr size_t ElementSize() {
    constexpr size_t raw = SlotSize ? SlotSize : sizeof(T);
    constexpr size_t align = alignof(std::max_align_t);
    return (raw + align - 1) / align * align;
  }

  // An uninitialised slot, or null when the pool is exhausted, the request is larger
  // than a slot, or the block cannot be reserved.
  static void* Alloc(size_t size) noexcept {
    static_assert(N > 0, "a pool needs at least one slot");
    std::lock_guard<std::mutex> guard(state_.lock);
    if (size > ElementSize()) return nullptr;
    if (!state_.slotBase.load(std::memory_order_relaxed) && !Reserve()) return nullptr;
    if (state_.head == state_.tail) return nullptr;
    const uint32_t slot = state_.ring[state_.head];
    state_.head = (state_.head + 1) % state_.ringLength;
    CBitSet::SetBit(state_.bitmap, slot);
    ++state_.inUse;
    return state_.slotBase.load(std::memory_order_relaxed) + static_cast<size_t>(slot) * ElementSize();
  }

  // Returns a slot. A pointer that is not a live object of this pool (foreign, inside
  // a slot, already freed) is ignored.
  static void Free(void* p) noexcept {
    std::lock_guard<std::mutex> guard(state_.lock);
    if (!IsPooled(p)) return;
    const uint32_t slot = SlotOf(p);
    state_.ring[state_.tail] = slot;
    state_.tail = (state_.tail + 1) % state_.ringLength;
    CBitSet::ClearBit(state_.bitmap, slot);
    --state_.inUse;
  }

  // Free for pools of large slots: the whole pages inside the slot go back to the
  // kernel first (they read as zero when touched again), so memory a burst used is
  // not kept resident for good. Released while the slot is still ours.
  static void FreeAndReleasePages(void* p) noexcept {
    if (IsPooled(p)) ReleaseWholePages(p, ElementSize());
    Free(p);
  }

  // True when p points at the start of a slot that is in use right now. Reads the
  // bitmap without the lock; the caller's own locking keeps the object alive.
  static bool IsPooled(const void* p) noexcept {
    char* base = state_.slotBase.load(std::memory_order_acquire);
    if (!p || !base) return false;
    const char* c = static_cast<const char*>(p);
    if (c < base || c >= base + static_cast<size_t>(N) * ElementSize()) return false;
    if (static_cast<size_t>(c - base) % ElementSize() != 0) return false;
    return CBitSet::TestBit(state_.bitmap, SlotOf(p));
  }

  static uint32_t InUse() {
    std::lock_guard<std::mutex> guard(state_.lock);
    return state_.inUse;
  }
  // 0 until the first allocation reserves the block, N afterwards.
  static uint32_t Capacity() {
    std::lock_guard<std::mutex> guard(state_.lock);
    return state_.slotBase.load(std::memory_order_relaxed) ? N : 0;
  }

 private:
  struct State {
    std::mutex lock;
    std::atomic<char*> slotBase{nullptr};
    uint32_t* ring = nullptr;
    uint8_t* bitmap = nullptr;
    uint32_t ringLength = 0;
    uint32_t head = 0;
    uint32_t tail = 0;
    uint32_t inUse = 0;
  };

  static void ReleaseWholePages(void* p, size_t bytes) noexcept {
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + page - 1) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) / page * page;
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
  }

  static uint32_t SlotOf(const void* p) {
    return static_cast<uint32_t>((static_cast<const char*>(p) - state_.slotBase.load(std::memory_order_relaxed)) /
                                 ElementSize());
  }

  static bool Reserve() {
    const size_t ringBytes = sizeof(uint32_t) * (static_cast<size_t>(N) + 1);
    const size_t bitmapBytes = CBitSet::ByteSize(N);
    const size_t slotOffset = (ringBytes + bitmapBytes + 63) / 64 * 64;
    const size_t blockBytes = slotOffset + static_cast<size_t>(N) * ElementSize();
    void* block = mmap(nullptr, blockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) return false;  // the next allocation tries again
    char* bytes = static_cast<char*>(block);
    state_.ring = reinterpret_cast<uint32_t*>(bytes);
    state_.bitmap = reinterpret_cast<uint8_t*>(bytes + ringBytes);  // zero: all slots free
    state_.ringLength = N + 1;
    state_.head = 0;
    state_.tail = 0;
    for (uint32_t i = 0; i < N; ++i) state_.ring[state_.tail++] = i;
    state_.slotBase.store(bytes + slotOffset, std::memory_order_release);
    return true;
  }

  static inline State state_;
};
