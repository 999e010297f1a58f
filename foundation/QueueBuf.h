// Byte buffers of the TCP sessions, made of fixed chunks from a process-wide pool so
// that opening a session takes nothing from the heap: a receive buffer of one chunk
// (CQueueBuf) and a send buffer of up to 1000 chunks (CTransactionQueueBuf) that
// reuses a chunk once all its bytes are confirmed sent. The buffers take no lock;
// their owner serialises every access.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/VMemPool.h"

// One chunk: a header and N data bytes. base <= read <= cursor <= write <= base + N.
// read: first byte not consumed (send side: not confirmed sent); cursor: end of the
// bytes handed on (send side: handed to a socket write); write: end of the data.
template <size_t N>
struct _QUEUE_CHUNK_T : public CVMemPool<_QUEUE_CHUNK_T<N>, 200> {
  using CVMemPool<_QUEUE_CHUNK_T<N>, 200>::operator new;
  // A freed chunk's pages go back to the kernel: a closed connection leaves nothing resident.
  static void operator delete(void* p) noexcept { CVMemPool<_QUEUE_CHUNK_T<N>, 200>::FreeAndReleasePages(p); }

  char* base;
  char* read;
  char* write;
  char* cursor;
  int capacity;
  uint8_t inUse;
  uint8_t reset;
  alignas(16) char data[N];

  // All pointers at base, data zeroed. A slot's whole pages read as zero already (fresh
  // from the kernel, or given back when the chunk was freed), so only the bytes in its
  // partial first and last pages are cleared: touching all N bytes would fault in and
  // zero a megabyte for every connection opened.
  void MakeFresh() {
    base = read = write = cursor = data;
    capacity = static_cast<int>(N);
    inUse = 1;
    reset = 0;
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t slot = reinterpret_cast<uintptr_t>(this);
    const uintptr_t wholeFrom = (slot + page - 1) / page * page;
    const uintptr_t wholeTo = (slot + CVMemPool<_QUEUE_CHUNK_T<N>, 200>::ElementSize()) / page * page;
    const uintptr_t from = reinterpret_cast<uintptr_t>(data);
    const uintptr_t to = from + N;
    if (wholeTo <= wholeFrom) {
      std::memset(data, 0, N);
      return;
    }
    if (from < wholeFrom) std::memset(data, 0, std::min(to, wholeFrom) - from);
    if (to > wholeTo) {
      const uintptr_t tail = std::max(from, wholeTo);
      std::memset(reinterpret_cast<void*>(tail), 0, to - tail);
    }
  }
  // Reuse in place after every byte was confirmed.
  void Reset() {
    read = write = cursor = base;
    inUse = 1;
    reset = 1;
  }
  size_t Pending() const { return static_cast<size_t>(write - read); }
  size_t Room() const { return static_cast<size_t>(base + capacity - write); }
  // Moves the unconsumed bytes [read, write) to base.
  void Compact() {
    const ptrdiff_t shift = read - base;
    if (shift == 0) return;
    std::memmove(base, read, Pending());
    read -= shift;
    write -= shift;
    cursor -= shift;
    if (cursor < base) cursor = base;
  }
};

using _QUEUE_CHUNK = _QUEUE_CHUNK_T<0x100000>;     // the clients' 1 MiB chunks
using _SMALL_QUEUE_CHUNK = _QUEUE_CHUNK_T<0x1000>;  // the launcher's 4 KiB chunks

class CIQueueBuf {
 public:
  virtual ~CIQueueBuf() = default;
  virtual int CurrentIndex() = 0;
  virtual int AcquireChunk(int) = 0;
  virtual int IsReleased() = 0;
};

class CITransactionQueueBuf : public CIQueueBuf {
 public:
  virtual bool CanCommit(int) = 0;
};

// A receive buffer: one chunk.
template <size_t N>
class CQueueBuf : public CIQueueBuf {
 public:
  using Chunk = _QUEUE_CHUNK_T<N>;

  CQueueBuf() : chunk_(new Chunk) {
    if (chunk_) chunk_->MakeFresh();
  }
  ~CQueueBuf() override { delete chunk_; }
  CQueueBuf(const CQueueBuf&) = delete;
  CQueueBuf& operator=(const CQueueBuf&) = delete;

  int CurrentIndex() override { return -1; }
  int AcquireChunk(int) override { return -1; }
  // 1 when there is no live chunk (the pool was exhausted): the owner must not use it.
  int IsReleased() override { return !chunk_ || !Chunk::IsPooled(chunk_) ? 1 : 0; }

  Chunk* GetChunk() { return chunk_; }

 private:
  Chunk* chunk_;
};

// A send buffer of up to 1000 chunks. When all of them hold unsent bytes the next
// AcquireChunk fails (-1): unsent data is never overwritten.
template <size_t N>
class CTransactionQueueBuf : public CITransactionQueueBuf {
 public:
  using Chunk = _QUEUE_CHUNK_T<N>;
  static constexpr int kChunkLimit = 1000;

  CTransactionQueueBuf() {
    if (Chunk* first = new Chunk) {
      first->MakeFresh();
      slots_[0] = first;
      count_ = 1;
      current_ = 0;
    }
  }
  ~CTransactionQueueBuf() override {
    for (int i = 0; i < count_; ++i) delete slots_[i];
  }
  CTransactionQueueBuf(const CTransactionQueueBuf&) = delete;
  CTransactionQueueBuf& operator=(const CTransactionQueueBuf&) = delete;

  int CurrentIndex() override { return current_; }
  int IsReleased() override { return 0; }
  bool CanCommit(int) override { return true; }

  // The chunk to fill next: the first chunk whose bytes are all confirmed (reset for
  // reuse), else a new one; -1 when neither is possible.
  int AcquireChunk(int) override {
    for (int i = 0; i < count_; ++i) {
      if (slots_[i]->write == slots_[i]->read) {
        slots_[i]->Reset();
        current_ = i;
        return i;
      }
    }
    return AddChunk();
  }

  // Index of a newly added chunk; -1 at the chunk limit or when the pool is empty.
  int AddChunk() {
    if (count_ >= chunkLimit_) return -1;
    Chunk* chunk = new Chunk;
    if (!chunk) return -1;
    chunk->MakeFresh();
    slots_[count_] = chunk;
    current_ = count_++;
    return current_;
  }

  // At most `limit` chunks (1 to kChunkLimit) from now on; chunks held stay.
  void SetChunkLimit(int limit) { chunkLimit_ = limit < 1 ? 1 : (limit > kChunkLimit ? kChunkLimit : limit); }

  bool IsValid() const { return count_ > 0; }
  int Count() const { return count_; }
  Chunk* GetChunk(int i) { return i >= 0 && i < count_ ? slots_[i] : nullptr; }

  // Scratch values of the launcher's reserve and rollback operations.
  int saved[3] = {0, 0, 0};
  int flag = 1;

 private:
  Chunk* slots_[kChunkLimit] = {};
  int current_ = -1;
  int count_ = 0;
  int chunkLimit_ = kChunkLimit;
};

// Received CRLF-ended text on its way to an event handler, which returns it to its pool.
struct _RECV_BLOCK : public CVMemPool<_RECV_BLOCK, 100> {
  char text[1024];
  int length;

  void Clear() {
    std::memset(text, 0, sizeof text);
    length = 0;
  }
};
