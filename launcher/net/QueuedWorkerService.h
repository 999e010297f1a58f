// The launcher's request workers: three threads that take three-word messages
// from one shared queue. The network threads post complete requests and peer
// events; each worker handles one message at a time. A posted message is owned by
// the service until a worker has handled it (or it is dropped at stop and handed
// to the message callback, which releases its payload).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "foundation/EventHandler.h"
#include "launcher/net/ObjBroker.h"

class CQMTService;

// One worker: the service creates it, runs it on its own thread and, with the
// auto-delete flag set, deletes it when the thread ends.
class CQMThread {
 public:
  virtual ~CQMThread() = default;
  virtual void Process(int type, intptr_t p1, intptr_t p2) = 0;
  virtual void OnStart(intptr_t argument);
  // Process threw: free what the message carries.
  virtual void ReleaseMessage(int type, intptr_t p1, intptr_t p2);
  virtual void OnExit();

  CQMTService* service = nullptr;
  uint64_t threadId = 0;
  int index = 0;
  int autoDelete = 0;
};

class CQMTService : public CObjBroker {
 public:
  static constexpr int kWorkerCount = 3;
  using MessageCallback = std::function<void(int type, intptr_t p1, intptr_t p2)>;

  CQMTService() = default;
  // Stops the workers (see Stop).
  ~CQMTService() override;

  // Starts exactly three workers; the arguments are not used. 0 when a thread
  // cannot be started (those already started keep running until Stop).
  int Start(int = 0, int = 0);
  // Queues one message. 0 when no record is left or the service is stopping: the
  // caller still owns the payload and must release it.
  int PostJob(int type, intptr_t p1, intptr_t p2);
  // Stops taking messages, hands the queued ones to the message callback and
  // waits until every worker has finished its current message and ended. Runs
  // once per Start; not from a worker.
  int Stop();
  // Hands every queued message to the message callback.
  void ClearQueue();
  // Runs one message on this thread (the callback when set, else OnMessage) and
  // returns its record to the pool.
  void Dispatch(_QMT_MESSAGE* message);
  // The routine that releases a message's payload.
  void SetMessageCallback(MessageCallback callback) { callback_ = std::move(callback); }

 protected:
  virtual void OnMessage(int type, intptr_t p1, intptr_t p2);
  virtual CQMThread* CreateWorker() = 0;

 private:
  void RunWorker(CQMThread* worker);
  void Release(const std::vector<void*>& messages);

  std::vector<std::thread> threads_;
  MessageCallback callback_;
  intptr_t startArgument_ = 0;
};

template <typename W>
class CQMTServiceT : public CQMTService {
 protected:
  CQMThread* CreateWorker() override { return new W; }
};
