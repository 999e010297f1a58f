// A worker thread that takes small event records {type, p1, p2} from producers on
// any thread and hands them, one at a time and in posting order, to OnEvent on its
// own thread. The TCP client posts its network events to one; the FTP clients
// derive from it so every reply is handled on their own thread. A class that
// overrides OnEvent or OnDiscard calls Stop() first thing in its destructor.
#pragma once

#include <cstdint>

#include "foundation/QueuedWorker.h"
#include "foundation/VMemPool.h"

// Network event codes (single bits, tested with a mask).
enum : int {
  NET_EVENT_REQUEST = 1,
  NET_EVENT_RECV = 4,
  NET_EVENT_CONNECT = 16,
  NET_EVENT_CLOSE = 32,
};

// One queued event; p1 and p2 are pointer-sized because events carry pointers.
struct _QMT_MESSAGE : public CVMemPool<_QMT_MESSAGE, 300000> {
  int type = 0;
  intptr_t p1 = 0;
  intptr_t p2 = 0;
};

class CEventHandler : public CQueuedWorker<_QMT_MESSAGE*> {
 public:
  CEventHandler() = default;
  // Stops the thread; events still queued are passed to OnDiscard, not OnEvent.
  ~CEventHandler() override { Stop(); }

  // Queues an event. False when it was not queued, because no record was left in
  // the pool or the handler is stopping: the poster then frees what p1/p2 carry.
  bool PostEvent(int type, intptr_t p1, intptr_t p2);

 protected:
  // Handles one event on the handler's thread; exceptions are swallowed.
  virtual void OnEvent(int type, intptr_t p1, intptr_t p2);
  // An event dropped at stop without being handled; frees what it carries.
  virtual void OnDiscard(int type, intptr_t p1, intptr_t p2);

 private:
  void Handle(_QMT_MESSAGE*& message) final;
  void Discard(_QMT_MESSAGE*& message) final;
};
