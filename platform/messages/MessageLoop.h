// The message loop of a thread. A thread either runs its loop itself (a worker,
// a test) or lets another event loop pump it: watch MessageFd() for readability and
// call HandleDueMessages(), which never blocks.
#pragma once

#include <cstdint>

namespace platform {

// Handles messages, timers and sockets of the calling thread's windows until
// PostQuitMessage is called on this thread; returns the code given to it.
int RunMessageLoop();

// Makes the calling thread's loop return `exitCode` once the current message is done.
void PostQuitMessage(int exitCode);

// A descriptor of the calling thread that is readable while messages, timers or
// socket traffic of its windows are due. -1 when the thread cannot have a queue.
int MessageFd();

struct PumpResult {
  bool quit = false;  // PostQuitMessage was called; the request is consumed
  int exitCode = 0;
};

// Handles what is due for the calling thread without blocking: sent messages, socket
// traffic, the messages posted before the call and the timers that fell due.
PumpResult HandleDueMessages();

// Waits up to timeoutMs (0xFFFFFFFF: no bound) for `fd` to become readable, handling
// the messages sent to the calling thread's windows meanwhile. True when readable.
bool WaitForFdHandlingSentMessages(int fd, uint32_t timeoutMs);

// Whether a message sent from another thread waits for the calling thread.
bool HasWaitingSentMessages();

}  // namespace platform
