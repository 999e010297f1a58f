/*
 * Wraps a PortCore made at construction and shared with every socket associated with this port.
 * When creation failed the core is null: IsOpen and Post return false, Take returns kClosed and
 * QueuedCount returns 0.
 */
#include "platform/ports/CompletionPort.h"

#include <cerrno>

#include "platform/ports/OverlappedSocket.h"
#include "platform/ports/OverlappedSocketState.h"

namespace platform {

CompletionPort::CompletionPort(int reactorThreads) : core_(PortCore::Create(reactorThreads)) {}

CompletionPort::~CompletionPort() { Close(); }

bool CompletionPort::IsOpen() const { return core_ && !core_->IsClosed(); }

int CompletionPort::Associate(OverlappedSocket& socket, uintptr_t key) {
  if (!IsOpen()) return EBADF;
  return socket.state_->Associate(core_, key);
}

bool CompletionPort::Post(uintptr_t key, uint32_t bytes, Overlapped* overlapped) {
  // The entry carries error 0, so a posted completion always reads as a success.
  return core_ && core_->Enqueue({key, overlapped, bytes, 0});
}

TakeResult CompletionPort::Take(Completion& out, int timeoutMs) {
  if (!core_) return TakeResult::kClosed;
  return core_->Take(out, timeoutMs);
}

size_t CompletionPort::QueuedCount() const { return core_ ? core_->QueuedCount() : 0; }

void CompletionPort::Close() {
  if (core_) core_->Close();
}

}  // namespace platform
