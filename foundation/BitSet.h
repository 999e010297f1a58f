// One bit per slot: the in-use map of an object pool. Bit i lives in byte i / 8
// under the mask 1 << (i % 8). Bits are read and written atomically so that a
// membership test may read them without the pool's lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class CBitSet {
 public:
  constexpr CBitSet() = default;
  CBitSet(const CBitSet&) = delete;
  CBitSet& operator=(const CBitSet&) = delete;
  virtual ~CBitSet();

  // Buffer bytes for n bits: the smallest multiple of 4 above ceil(n / 8).
  static constexpr size_t ByteSize(size_t bits) { return ((bits + 7) / 8 / 4 + 1) * 4; }

  // Sizes the set for `bits` bits, in the caller's buffer (not owned; 0 when it is
  // smaller than ByteSize) or, with a null buffer, in one of its own. Clears all bits.
  int Create(size_t bits, uint8_t* buffer = nullptr, size_t bufferSize = 0);

  bool Test(size_t i) const { return TestBit(bits_, i); }
  void Set(size_t i) { SetBit(bits_, i); }
  void Clear(size_t i) { ClearBit(bits_, i); }
  size_t SizeInBytes() const { return size_; }

  static bool TestBit(const uint8_t* bits, size_t i) {
    return (std::atomic_ref<const uint8_t>(bits[i / 8]).load(std::memory_order_acquire) >> (i % 8)) & 1u;
  }
  static void SetBit(uint8_t* bits, size_t i) {
    std::atomic_ref<uint8_t>(bits[i / 8]).fetch_or(static_cast<uint8_t>(1u << (i % 8)), std::memory_order_release);
  }
  static void ClearBit(uint8_t* bits, size_t i) {
    std::atomic_ref<uint8_t>(bits[i / 8]).fetch_and(static_cast<uint8_t>(~(1u << (i % 8))), std::memory_order_release);
  }

 private:
  int ownsBuffer_ = 0;
  uint8_t* bits_ = nullptr;
  size_t size_ = 0;
};
