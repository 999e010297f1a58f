// The worker's status memory, through which the client watches a job: a named
// shared memory of kStatusMemorySize bytes whose first 56 bytes hold the
// _WORKER_STATUS. The client reads it without a lock, so every write is one whole
// record; the publisher stamps the heartbeat and keeps writers of this process
// from interleaving their copies.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/WorkerProtocol.h"
#include "platform/storage/SharedMemory.h"

class StatusMemory {
 public:
  // Makes (or reuses) "Global\<memoryName>". Null with *error when it cannot.
  static std::unique_ptr<StatusMemory> Create(const std::string& memoryName, std::string* error);

  void Write(const _WORKER_STATUS& record);
  _WORKER_STATUS Read();

 private:
  explicit StatusMemory(std::unique_ptr<platform::SharedMemory> memory) : memory_(std::move(memory)) {}
  std::unique_ptr<platform::SharedMemory> memory_;
};

class StatusPublisher {
 public:
  // Until a memory is set, writes are dropped (as when it could not be made).
  void SetMemory(StatusMemory* memory) { memory_.store(memory, std::memory_order_release); }

  // Writes `record` with the heartbeat set to now.
  void Publish(_WORKER_STATUS record);
  // Writes a record of zeros (heartbeat included): a job was accepted.
  void PublishZero();

 private:
  std::atomic<StatusMemory*> memory_{nullptr};
  std::mutex mutex_;
};

// A record of zeros with this kind.
_WORKER_STATUS EmptyStatus(int32_t kind = WORKER_KIND_NONE);
