/*
 * Writes status records under one mutex, so writers in this process never interleave, stamping
 * each with the current tick; while no memory is set, records are dropped.
 */
#include "worker/StatusPublisher.h"

#include "platform/TickCount.h"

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
