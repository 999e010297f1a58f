// The worker's side of its status record: stamps the heartbeat on each record and
// keeps writers of this process from interleaving their copies.
#pragma once

#include <atomic>
#include <mutex>

#include "foundation/WorkerStatusMemory.h"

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
