// Windows and the messages between them, in one process and across processes.
//
// A window belongs to the thread that created it; its handler runs only on that
// thread, from the thread's loop (MessageLoop.h) or while the thread waits in a send.
//
// - SendMessage to a window of the calling thread calls its handler directly. To a
//   window of another thread it queues the message and waits; while it waits, the
//   calling thread still handles messages sent to its own windows, so two windows
//   that send to each other do not deadlock.
// - A send to a destroyed window, or one still queued when the window is destroyed or
//   its thread ends, returns 0.
// - Across processes only kMessageCopyData (its bytes are copied) and the numbers the
//   receiving window allowed with AllowValueMessage (wParam and lParam as plain
//   values) travel; they go over the window's Unix socket in the private runtime
//   folder, only between processes of the same user, and such a send gives up after a
//   timeout.
// A child made by fork() without exec() must not use the windows it inherited.
#pragma once

#include <cstdint>
#include <string>

#include "platform/messages/WindowMessage.h"

namespace platform {

// How long a send to a window of another process waits for its answer by default.
inline constexpr uint32_t kCrossProcessSendTimeoutMs = 10000;
inline constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// Makes a window owned by the calling thread, reachable from other processes of this
// user by its handle. A non-empty `className` makes it findable by FindWindowByClass.
// 0 with *error when the runtime folder cannot be used or the process has no free slot.
WindowHandle CreateWindow(const std::string& className, WindowHandler handler, std::string* error = nullptr);

// Destroys a window of the calling thread: its queued messages are dropped, senders
// still waiting on it get 0, its timers stop and its socket and class entry go. False
// for an unknown window or one of another thread.
bool DestroyWindow(WindowHandle window);

// Whether `window` is a live window of this process.
bool IsLocalWindow(WindowHandle window);

// Lets messages numbered `message` reach `window` from other processes as plain
// values. Only the window's own thread may widen what its window accepts.
bool AllowValueMessage(WindowHandle window, uint32_t message);

// Sends and waits for the result; 0 when the window is gone, the message was refused
// or, across processes, kCrossProcessSendTimeoutMs passed.
intptr_t SendMessage(WindowHandle window, uint32_t message, intptr_t wParam, intptr_t lParam);

// The same with an explicit bound (kWaitForever for none). True with *result when the
// handler answered; false when the window is gone, the message was refused or the
// time ran out. A message that times out before its handler started is withdrawn
// in this process; one sent to another process may still be handled there.
bool SendMessageTimeout(WindowHandle window, uint32_t message, intptr_t wParam, intptr_t lParam,
                        uint32_t timeoutMs, intptr_t* result);

// Queues a message without waiting. kMessageCopyData cannot be posted (its bytes
// would outlive the call). False when the window is gone, the message cannot leave or
// the queue of the window's thread is full (kMaxPostedMessages).
bool PostMessage(WindowHandle window, uint32_t message, intptr_t wParam, intptr_t lParam);

// Inside the handler of a message sent from another thread or process: releases the
// sender at once with `result`; the handler goes on and its own return value is then
// dropped. A send made by the thread to itself does not count: the reply goes to the
// message from elsewhere that the thread is handling. True only for the first reply.
bool ReplyMessage(intptr_t result);

// Starts (or restarts) timer `id` of a window of the calling thread: the loop delivers
// kMessageTimer with wParam = id every `periodMs`. Timers that fall due together are
// delivered in the order they fall due.
bool SetTimer(WindowHandle window, uintptr_t id, uint32_t periodMs);
bool KillTimer(WindowHandle window, uintptr_t id);

// A live window of this user (any process) made with `className`; 0 when there is
// none. Entries left behind by processes that ended are not found (and are removed).
WindowHandle FindWindowByClass(const std::string& className);

}  // namespace platform
