// A completion port: sockets are associated with it under a key, their overlapped
// operations finish in the background, and worker threads take the results one at
// a time (with a time-out). Anyone may also post a completion of their own.
// Receives and accepts make progress while some thread waits in Take.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ports/Overlapped.h"
#include "platform/ports/PortCore.h"

namespace platform {

class OverlappedSocket;

class CompletionPort {
 public:
  // A send is written at once by the thread that posts it; `reactorThreads` threads
  // write what a full socket buffer left pending. Receives and accepts are carried
  // on by the threads that take completions.
  explicit CompletionPort(int reactorThreads = 1);
  // Closes the port (see Close).
  ~CompletionPort();
  CompletionPort(const CompletionPort&) = delete;
  CompletionPort& operator=(const CompletionPort&) = delete;

  // False when the port could not be made, and after Close.
  bool IsOpen() const;

  // Completions of the socket's operations arrive here carrying `key`. 0 or errno
  // (EEXIST when the socket is already associated).
  int Associate(OverlappedSocket& socket, uintptr_t key);

  // Queues a completion without an operation behind it; false once closed.
  bool Post(uintptr_t key, uint32_t bytes, Overlapped* overlapped);

  // Takes the oldest completion, waiting up to timeoutMs (negative: no limit).
  TakeResult Take(Completion& out, int timeoutMs);

  // Completions waiting to be taken.
  size_t QueuedCount() const;

  // Wakes every waiting taker with kClosed and drops what is still queued. Sockets
  // stay usable until closed; their completions are dropped.
  void Close();

 private:
  friend class OverlappedSocket;
  std::shared_ptr<PortCore> core_;
};

}  // namespace platform
