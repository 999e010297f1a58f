#include "foundation/WorkerStatusMemory.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>


namespace {

// The record moves as 64-bit words, each read and written whole: one word never
// tears, so a copy can only mix words of two records.
using Word = uint64_t;
constexpr size_t kWords = sizeof(_WORKER_STATUS) / sizeof(Word);
static_assert(sizeof(_WORKER_STATUS) % sizeof(Word) == 0);
using Words = std::array<Word, kWords>;

// The last word holds the heartbeat and four reserved zero bytes: all ones marks a
// write in progress, which no real record has.
constexpr size_t kMarkWord = kWords - 1;
static_assert(offsetof(_WORKER_STATUS, heartbeat) == kMarkWord * sizeof(Word));
constexpr Word kWriting = ~Word{0};

// Between two copies, so that they do not both fit between two stores of one write.
constexpr std::chrono::microseconds kCopyGap{10};

Word* WordsOf(platform::SharedMemory& memory) { return static_cast<Word*>(memory.Data()); }

Word Load(Word* shared, size_t i) { return std::atomic_ref<Word>(shared[i]).load(std::memory_order_seq_cst); }
void Store(Word* shared, size_t i, Word value) { std::atomic_ref<Word>(shared[i]).store(value, std::memory_order_seq_cst); }

// One copy, or nothing when a write overlapped it.
std::optional<Words> Copy(Word* shared) {
  Words words;
  words[kMarkWord] = Load(shared, kMarkWord);
  if (words[kMarkWord] == kWriting) return std::nullopt;
  for (size_t i = 0; i < kMarkWord; ++i) words[i] = Load(shared, i);
  if (Load(shared, kMarkWord) != words[kMarkWord]) return std::nullopt;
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
  _WORKER_STATUS clean = record;
  std::memset(clean.reserved3, 0, sizeof clean.reserved3);  // keeps the last word unlike the mark
  Words words;
  std::memcpy(words.data(), &clean, sizeof clean);
  Word* shared = WordsOf(*memory_);
  Store(shared, kMarkWord, kWriting);
  for (size_t i = 0; i < kMarkWord; ++i) Store(shared, i, words[i]);
  Store(shared, kMarkWord, words[kMarkWord]);
}

std::optional<_WORKER_STATUS> StatusMemory::Read() {
  Word* shared = WordsOf(*memory_);
  std::optional<Words> last = Copy(shared);
  for (int attempt = 1; attempt < kReadAttempts; ++attempt) {
    std::this_thread::sleep_for(kCopyGap);
    const std::optional<Words> next = Copy(shared);
    if (next && next == last) {
      _WORKER_STATUS record;
      std::memcpy(&record, next->data(), sizeof record);
      return record;
    }
    last = next;
  }
  return std::nullopt;
}

_WORKER_STATUS EmptyStatus(int32_t kind) {
  _WORKER_STATUS record;
  std::memset(&record, 0, sizeof record);
  record.kind = kind;
  return record;
}
