/*
 * Create takes the caller's buffer or allocates one before freeing the old buffer, so a failed
 * Create leaves the earlier bits in place. The destructor frees only a buffer the set allocated
 * itself.
 */
#include "foundation/BitSet.h"

#include <cstring>
#include <new>

CBitSet::~CBitSet() {
  if (ownsBuffer_) delete[] bits_;
}

int CBitSet::Create(size_t bits, uint8_t* buffer, size_t bufferSize) {
  const size_t bytes = ByteSize(bits);
  uint8_t* target = buffer;
  if (buffer) {
    if (bufferSize < bytes) return 0;
  } else {
    target = new (std::nothrow) uint8_t[bytes];
    if (!target) return 0;
  }
  if (ownsBuffer_) delete[] bits_;
  ownsBuffer_ = buffer ? 0 : 1;
  bits_ = target;
  size_ = bytes;
  std::memset(bits_, 0, size_);
  return 1;
}
