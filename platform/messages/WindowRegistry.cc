/*
 * Keeps the process-wide table of windows, keyed by handle and guarded by one mutex, and hands out
 * handles built from the pid and a slot. Records are shared pointers, so Find, Remove and
 * RemoveOwnedBy give callers a reference that outlives the table entry. DispatchToWindow runs a
 * handler only on the owning thread. TearDownWindow releases a removed window's channel and class
 * entry.
 */
#include "platform/messages/WindowRegistry.h"

#include <unistd.h>

#include "platform/storage/PrivateFiles.h"
#include "platform/messages/ThreadMessageQueue.h"
#include "platform/messages/WindowChannel.h"
#include "platform/messages/WindowClassIndex.h"

namespace platform {

WindowRecord::~WindowRecord() = default;

bool WindowRecord::AcceptsValueMessage(uint32_t message) {
  std::lock_guard<std::mutex> lock(valueMutex_);
  return valueMessages_.count(message) != 0;
}

void WindowRecord::AllowValueMessage(uint32_t message) {
  std::lock_guard<std::mutex> lock(valueMutex_);
  valueMessages_.insert(message);
}

WindowRegistry& WindowRegistry::Instance() {
  // Never destroyed: threads may still end (and tear their windows down) during exit.
  static WindowRegistry* registry = new WindowRegistry();
  return *registry;
}

std::shared_ptr<WindowRecord> WindowRegistry::Add(WindowHandler handler, std::shared_ptr<ThreadMessageQueue> owner,
                                                  std::string* error) {
  const pid_t pid = getpid();
  // The pid must fit the 31 - 9 = 22 bits above the slot, that is below 4194304, so every handle
  // stays a positive int32_t.
  if (pid <= 0 || pid >= (1 << (31 - kWindowSlotBits))) {
    Fail(error, "process id " + std::to_string(pid) + " does not fit a window handle");
    return nullptr;
  }
  auto record = std::make_shared<WindowRecord>();
  record->handler = std::move(handler);
  record->owner = std::move(owner);
  std::lock_guard<std::mutex> lock(mutex_);
  // Tries each of the 512 slots at most once, starting at nextSlot_. If nextSlot_ is 511, slot 511
  // is tried first, then 0.
  for (int tried = 0; tried < kWindowSlotsPerProcess; ++tried) {
    const int slot = nextSlot_;
    nextSlot_ = (nextSlot_ + 1) % kWindowSlotsPerProcess;
    // For example, pid 1000 and slot 3 give 1000 * 512 + 3 = 512003.
    const WindowHandle handle = (pid << kWindowSlotBits) | slot;
    if (windows_.count(handle)) continue;
    record->handle = handle;
    windows_[handle] = record;
    return record;
  }
  Fail(error, "all " + std::to_string(kWindowSlotsPerProcess) + " window slots of this process are taken");
  return nullptr;
}

std::shared_ptr<WindowRecord> WindowRegistry::Find(WindowHandle window) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : it->second;
}

std::shared_ptr<WindowRecord> WindowRegistry::Remove(WindowHandle window) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return nullptr;
  auto record = std::move(it->second);
  windows_.erase(it);
  return record;
}

std::vector<std::shared_ptr<WindowRecord>> WindowRegistry::RemoveOwnedBy(const ThreadMessageQueue* owner) {
  std::vector<std::shared_ptr<WindowRecord>> removed;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = windows_.begin(); it != windows_.end();) {
    if (it->second->owner.get() == owner) {
      // Records are moved out under the lock. DestroyWindowsOwnedBy tears them down after it
      // returns, with the mutex no longer held.
      removed.push_back(std::move(it->second));
      it = windows_.erase(it);
    } else {
      ++it;
    }
  }
  return removed;
}

bool DispatchToWindow(const Message& message, intptr_t* result) {
  // The copy keeps the handler alive while it runs, even if it destroys its window.
  std::shared_ptr<WindowRecord> record = WindowRegistry::Instance().Find(message.window);
  if (!record || !record->owner->IsOwnerThread()) return false;
  *result = record->handler(message);
  return true;
}

void TearDownWindow(WindowRecord& record) {
  // The owner queue forgets the handle first. Destroying the channel then closes its socket and
  // removes the file, and the class entry goes last.
  record.owner->ForgetWindow(record.handle);
  record.channel.reset();
  record.classEntry.reset();
}

void DestroyWindowsOwnedBy(ThreadMessageQueue& owner) {
  for (auto& record : WindowRegistry::Instance().RemoveOwnedBy(&owner)) TearDownWindow(*record);
}

}  // namespace platform
