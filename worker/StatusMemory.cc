#include "worker/StatusMemory.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/TickCount.h"

namespace {

// The record moves as 64-bit words, each read and written whole: one word never
// tears, so a copy can only mix words of two records, which a second copy shows.
using Word = uint64_t;
constexpr size_t kWords = sizeof(_WORKER_STATUS) / sizeof(Word);
static_assert(sizeof(_WORKER_STATUS) % sizeof(Word) == 0);
using Words = std::array<Word, kWords>;

// Between two copies. A writer stalls on every store while a reader holds the
// record's cache line, so copies made back to back fit between two of its stores
// and agree on a half-written record; a writer that stores nothing for this long
// has finished (a whole write takes well under a microsecond).
constexpr std::chrono::microseconds kCopyGap{10};

Word* WordsOf(platform::SharedMemory& memory) { return static_cast<Word*>(memory.Data()); }

Words Copy(Word* shared) {
  Words words;
  for (size_t i = 0; i < kWords; ++i) words[i] = std::atomic_ref<Word>(shared[i]).load(std::memory_order_acquire);
  return words;
}

}  // namespace

std::unique_ptr<StatusMemory> StatusMemory::Create(const std::string& memoryName, std::string* error) {
  return Wrap(platform::SharedMemory::Create(WorkerMemoryObjectName(memoryName), kStatusMemorySize, error), error);
}

std::unique_ptr<StatusMemory> StatusMemory::Open(const std::string& memoryName, std::string* error) {
  return Wrap(platform::SharedMemory::Open(WorkerMemoryObjectName(memoryName), kStatusMemorySize, error), error);
}

std::unique_ptr<StatusMemory> StatusMemory::Wrap(std::unique_ptr<platform::SharedMemory> memory, std::string* error) {
  if (!memory) return nullptr;
  if (reinterpret_cast<uintptr_t>(memory->Data()) % std::atomic_ref<Word>::required_alignment != 0) {
    if (error) *error = "the status record is not aligned for whole-word access";
    return nullptr;
  }
  return std::unique_ptr<StatusMemory>(new StatusMemory(std::move(memory)));
}

void StatusMemory::Write(const _WORKER_STATUS& record) {
  Words words;
  std::memcpy(words.data(), &record, sizeof record);
  Word* shared = WordsOf(*memory_);
  for (size_t i = 0; i < kWords; ++i) std::atomic_ref<Word>(shared[i]).store(words[i], std::memory_order_release);
}

std::optional<_WORKER_STATUS> StatusMemory::Read() {
  Word* shared = WordsOf(*memory_);
  Words last = Copy(shared);
  for (int attempt = 1; attempt < kReadAttempts; ++attempt) {
    std::this_thread::sleep_for(kCopyGap);
    const Words next = Copy(shared);
    if (next == last) {
      _WORKER_STATUS record;
      std::memcpy(&record, next.data(), sizeof record);
      return record;
    }
    last = next;
  }
  return std::nullopt;
}

void StatusPublisher::Publish(_WORKER_STATUS record) {
  std::lock_guard<std::mutex> guard(mutex_);
  StatusMemory* memory = memory_.load(std::memory_order_acquire);
  if (!memory) return;
  record.heartbeat = platform::TickCount();
  memory->Write(record);
}

void StatusPublisher::PublishZero() {
  std::lock_guard<std::mutex> guard(mutex_);
  StatusMemory* memory = memory_.load(std::memory_order_acquire);
  if (memory) memory->Write(EmptyStatus());
}

_WORKER_STATUS EmptyStatus(int32_t kind) {
  _WORKER_STATUS record;
  std::memset(&record, 0, sizeof record);
  record.kind = kind;
  return record;
}
