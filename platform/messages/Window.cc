/*
 * Implements the public window calls on the window registry, the per-thread queues and the
 * cross-process sender. Each call first routes by owner. A handle owned by another process travels
 * as a FrameHeader through SendToRemoteWindow or PostToRemoteWindow. A window of the calling
 * thread is dispatched directly. A window of another thread here goes through that thread's
 * ThreadMessageQueue. CreateWindow builds the registry record, then the socket channel, then the
 * optional class entry, and undoes all of them if any step fails.
 */
#include "platform/messages/Window.h"

#include <unistd.h>

#include <climits>

#include "platform/storage/PrivateFiles.h"
#include "platform/messages/RemoteWindowSender.h"
#include "platform/storage/RuntimeFolderHandle.h"
#include "platform/messages/ThreadMessageQueue.h"
#include "platform/messages/WindowChannel.h"
#include "platform/messages/WindowClassIndex.h"
#include "platform/messages/WindowRegistry.h"
#include "platform/messages/WindowWire.h"

namespace platform {
namespace {

// Compares the pid that owns the handle with this process's pid.
bool IsOtherProcess(WindowHandle window) { return WindowOwnerPid(window) != getpid(); }

// A window of the calling thread, or null.
std::shared_ptr<WindowRecord> OwnWindow(WindowHandle window) {
  auto record = WindowRegistry::Instance().Find(window);
  // The record must exist and its owner queue must belong to the calling thread.
  return record && record->owner->IsOwnerThread() ? record : nullptr;
}

// The frame of a message for another process. Only kMessageCopyData carries bytes;
// the window it names as its sender must be one of ours (anything else in wParam,
// a pointer for instance, stays here).
bool MakeFrame(uint32_t message, intptr_t wParam, intptr_t lParam, FrameHeader* header,
               std::span<const std::byte>* payload) {
  header->message = message;
  // A non-copy message carries wParam and lParam as plain numbers. Any pointer in them is not
  // followed.
  if (message != kMessageCopyData) {
    header->wParam = wParam;
    header->lParam = lParam;
    return true;
  }
  const auto* data = reinterpret_cast<const CopyData*>(lParam);
  // A null CopyData or a payload over kMaxCopyDataBytes fails the send before anything is written.
  if (!data || data->bytes.size() > kMaxCopyDataBytes) return false;
  // Only a positive value that fits in 32 bits and names a live window of this process becomes
  // senderWindow. Any other wParam leaves the header's default.
  if (wParam > 0 && wParam <= INT32_MAX && IsLocalWindow(static_cast<WindowHandle>(wParam))) {
    header->senderWindow = static_cast<WindowHandle>(wParam);
  }
  header->copyDataTag = data->dwData;
  header->payloadSize = static_cast<uint32_t>(data->bytes.size());
  *payload = data->bytes;
  return true;
}

bool SendAcrossProcesses(WindowHandle window, uint32_t message, intptr_t wParam, intptr_t lParam,
                         uint32_t timeoutMs, intptr_t* result) {
  FrameHeader header;
  std::span<const std::byte> payload;
  if (!MakeFrame(message, wParam, lParam, &header, &payload)) return false;
  return SendToRemoteWindow(window, header, payload, timeoutMs, result);
}

}  // namespace

WindowHandle CreateWindow(const std::string& className, WindowHandler handler, std::string* error) {
  if (!handler) {
    Fail(error, "a window needs a handler");
    return 0;
  }
  ThreadMessageQueue* queue = ThreadMessageQueue::ForThisThread();
  if (!queue) {
    Fail(error, "cannot make the message queue of this thread");
    return 0;
  }
  auto folder = RuntimeFolderHandle::Current(error);
  if (!folder) return 0;
  auto record = WindowRegistry::Instance().Add(std::move(handler), queue->shared_from_this(), error);
  if (!record) return 0;
  record->channel = WindowChannel::Open(record->handle, *queue, folder, error);
  if (record->channel && !className.empty()) {
    record->classEntry = WindowClassEntry::Create(folder, className, record->handle, error);
  }
  // The record is removed from the registry before teardown, so nobody finds a half-built window.
  if (!record->channel || (!className.empty() && !record->classEntry)) {
    WindowRegistry::Instance().Remove(record->handle);
    TearDownWindow(*record);
    return 0;
  }
  return record->handle;
}

bool DestroyWindow(WindowHandle window) {
  // Only the owning thread may destroy a window. Remove returning null means it was already
  // removed.
  if (!OwnWindow(window)) return false;
  auto record = WindowRegistry::Instance().Remove(window);
  if (!record) return false;
  TearDownWindow(*record);
  return true;
}

bool IsLocalWindow(WindowHandle window) { return WindowRegistry::Instance().Find(window) != nullptr; }

bool AllowValueMessage(WindowHandle window, uint32_t message) {
  auto record = OwnWindow(window);
  // kMessageCopyData is never a value message, so it cannot be allowed here.
  if (!record || message == kMessageCopyData) return false;
  record->AllowValueMessage(message);
  return true;
}

bool SendMessageTimeout(WindowHandle window, uint32_t message, intptr_t wParam, intptr_t lParam, uint32_t timeoutMs,
                        intptr_t* result) {
  intptr_t ignored;
  if (!result) result = &ignored;
  *result = 0;
  if (window <= 0) return false;
  if (IsOtherProcess(window)) return SendAcrossProcesses(window, message, wParam, lParam, timeoutMs, result);

  auto record = WindowRegistry::Instance().Find(window);
  if (!record) return false;
  const Message msg{window, message, wParam, lParam, {getpid(), 0}};
  // Same thread: the handler is called directly, with no queue and no timeout.
  if (record->owner->IsOwnerThread()) return DispatchToWindow(msg, result);

  ThreadMessageQueue* self = ThreadMessageQueue::ForThisThread();
  if (!self) return false;
  // The sender's own queue is needed: its eventfd is woken by the answer, and its WaitUntil runs
  // messages sent to this thread meanwhile.
  auto send = std::make_shared<CrossThreadSend>(msg, self->shared_from_this());
  if (!record->owner->QueueSend(send)) return false;
  // Destroying a window cancels the sends queued for it; one queued just after that
  // would wait for a pump that may never come, so it is taken back unless taken already.
  if (WindowRegistry::Instance().Find(window) != record && record->owner->Withdraw(send)) return false;
  // If the wait fails but Abandon also fails, the send was settled in between, so the code goes on
  // to check whether it was answered.
  if (!self->WaitUntil([&] { return send->IsSettled(); }, Deadline::After(timeoutMs)) && send->Abandon()) {
    return false;
  }
  // A cancelled send gives false with *result 0.
  if (!send->WasAnswered()) return false;
  *result = send->Result();
  return true;
}

intptr_t SendMessage(WindowHandle window, uint32_t message, intptr_t wParam, intptr_t lParam) {
  intptr_t result = 0;
  // A cross-process send is bounded by kCrossProcessSendTimeoutMs; a send within this process
  // waits forever.
  const uint32_t timeoutMs = window > 0 && IsOtherProcess(window) ? kCrossProcessSendTimeoutMs : kWaitForever;
  SendMessageTimeout(window, message, wParam, lParam, timeoutMs, &result);
  return result;
}

bool PostMessage(WindowHandle window, uint32_t message, intptr_t wParam, intptr_t lParam) {
  // A post returns before the receiver runs, so a CopyData pointer could no longer be valid when
  // read; kMessageCopyData is refused for that reason.
  if (window <= 0 || message == kMessageCopyData) return false;
  if (IsOtherProcess(window)) {
    FrameHeader header;
    header.message = message;
    header.wParam = wParam;
    header.lParam = lParam;
    return PostToRemoteWindow(window, header);
  }
  auto record = WindowRegistry::Instance().Find(window);
  return record && record->owner->Post(Message{window, message, wParam, lParam, {getpid(), 0}});
}

bool ReplyMessage(intptr_t result) {
  // IfExists, not ForThisThread, so a thread without a queue gets false without one being made.
  ThreadMessageQueue* queue = ThreadMessageQueue::IfExists();
  ReplyTarget* target = queue ? queue->CurrentReplyTarget() : nullptr;
  return target && target->Reply(result);
}

bool SetTimer(WindowHandle window, uintptr_t id, uint32_t periodMs) {
  // Timers live on the queue of the window's owner, so only that thread may set them.
  auto record = OwnWindow(window);
  return record && record->owner->SetTimer(window, id, periodMs);
}

bool KillTimer(WindowHandle window, uintptr_t id) {
  auto record = OwnWindow(window);
  return record && record->owner->KillTimer(window, id);
}

WindowHandle FindWindowByClass(const std::string& className) { return FindLiveWindowOfClass(className); }

}  // namespace platform
