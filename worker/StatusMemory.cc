#include "worker/StatusMemory.h"

#include <cstring>

#include "platform/TickCount.h"

std::unique_ptr<StatusMemory> StatusMemory::Create(const std::string& memoryName, std::string* error) {
  auto memory = platform::SharedMemory::Create(WorkerMemoryObjectName(memoryName), kStatusMemorySize, error);
  if (!memory) return nullptr;
  return std::unique_ptr<StatusMemory>(new StatusMemory(std::move(memory)));
}

void StatusMemory::Write(const _WORKER_STATUS& record) { std::memcpy(memory_->Data(), &record, sizeof record); }

_WORKER_STATUS StatusMemory::Read() {
  _WORKER_STATUS record;
  std::memcpy(&record, memory_->Data(), sizeof record);
  return record;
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
