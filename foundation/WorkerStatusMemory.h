// The worker's status memory, through which the client watches a job: a named
// shared memory of kStatusMemorySize bytes whose first 56 bytes hold the
// _WORKER_STATUS. The worker makes it and writes the record; the download client
// opens it by the name in the hello and reads it. Nothing locks the record across
// the two processes, and a copy made while the writer was halfway through would mix
// two records (a new state with an old heartbeat, say). So the writer marks the last
// word (heartbeat and its reserved tail, never all ones in a real record) all ones
// while it writes the others, and the reader takes a copy only when that word was
// the same, and no mark, before and after it, and two consecutive copies agree.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/WorkerProtocol.h"
#include "platform/storage/SharedMemory.h"

class StatusMemory {
 public:
  // Copies a reader makes before it gives up on one read (the writer kept writing).
  static constexpr int kReadAttempts = 16;

  // The worker's side: makes (or reuses) "Global\<memoryName>". Null with *error
  // when it cannot.
  static std::unique_ptr<StatusMemory> Create(const std::string& memoryName, std::string* error);
  // The client's side: opens the memory a worker's hello named. Null with *error
  // while there is none.
  static std::unique_ptr<StatusMemory> Open(const std::string& memoryName, std::string* error = nullptr);

  void Write(const _WORKER_STATUS& record);
  // The record as one write left it; nothing when kReadAttempts copies never
  // agreed (read again on the next pass).
  std::optional<_WORKER_STATUS> Read();

 private:
  explicit StatusMemory(std::unique_ptr<platform::SharedMemory> memory) : memory_(std::move(memory)) {}
  static std::unique_ptr<StatusMemory> Wrap(std::unique_ptr<platform::SharedMemory> memory, std::string* error);
  std::unique_ptr<platform::SharedMemory> memory_;
};

// A record of zeros with this kind.
_WORKER_STATUS EmptyStatus(int32_t kind = WORKER_KIND_NONE);
