/*
 * Forwards to the calling thread's ThreadMessageQueue and returns -1, false or an empty result
 * when the thread has no queue. WaitForFdHandlingSentMessages waits through the queue so that sent
 * messages keep being served. When no queue exists, or the descriptor cannot be watched, it falls
 * back to a plain poll.
 */
#include "platform/messages/MessageLoop.h"

#include <poll.h>

#include <cerrno>

#include "platform/messages/ThreadMessageQueue.h"

namespace platform {

int RunMessageLoop() {
  ThreadMessageQueue* queue = ThreadMessageQueue::ForThisThread();
  return queue ? queue->Run() : -1;
}

void PostQuitMessage(int exitCode) {
  if (ThreadMessageQueue* queue = ThreadMessageQueue::ForThisThread()) queue->Quit(exitCode);
}

int MessageFd() {
  ThreadMessageQueue* queue = ThreadMessageQueue::ForThisThread();
  return queue ? queue->LoopFd() : -1;
}

PumpResult HandleDueMessages() {
  ThreadMessageQueue* queue = ThreadMessageQueue::ForThisThread();
  return queue ? queue->HandleDue() : PumpResult{};
}

bool WaitForFdHandlingSentMessages(int fd, uint32_t timeoutMs) {
  const Deadline deadline = Deadline::After(timeoutMs);
  ThreadMessageQueue* queue = ThreadMessageQueue::IfExists();
  uint64_t id = 0;
  bool readable = false;
  if (queue) id = queue->AddIo(fd, [&readable](uint32_t) { readable = true; });
  if (id == 0) {
    // No windows here to serve (or the descriptor is already watched): a plain wait.
    pollfd wanted{fd, POLLIN, 0};
    for (;;) {
      const int n = poll(&wanted, 1, deadline.RemainingMs());
      // An interrupted poll retries with the time left on the deadline, while any other error or a
      // time-out returns false.
      if (n >= 0 || errno != EINTR) return n > 0;
    }
  }
  const bool done = queue->WaitUntil([&readable] { return readable; }, deadline);
  // The watch is removed on both outcomes, so its callback never writes to the local flag after
  // this function returns.
  queue->RemoveIo(id);
  return done;
}

bool HasWaitingSentMessages() {
  ThreadMessageQueue* queue = ThreadMessageQueue::IfExists();
  return queue && queue->HasWaitingSends();
}

}  // namespace platform
