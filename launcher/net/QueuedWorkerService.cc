/*
 * Runs kWorkerCount threads over the inherited broker queue. Start reopens the broker and launches
 * the threads, PostJob pushes heap messages, each worker pops and processes until the broker
 * stops, and Stop hands leftovers to the callback before joining. A message record is deleted by
 * whoever finishes it: the worker after Process, Release for dropped ones, or Dispatch.
 */
#include "launcher/net/QueuedWorkerService.h"

#include <unistd.h>

#include <system_error>

void CQMThread::OnStart(intptr_t) {}
void CQMThread::ReleaseMessage(int, intptr_t, intptr_t) {}
void CQMThread::OnExit() {}

CQMTService::~CQMTService() { Stop(); }

void CQMTService::OnMessage(int, intptr_t, intptr_t) {}

int CQMTService::Start(int, int) {
  // A running service refuses a second Start.
  if (!threads_.empty()) return 0;
  startArgument_ = 0;
  Reopen();
  for (int i = 0; i < kWorkerCount; ++i) {
    CQMThread* worker = CreateWorker();
    if (!worker) return 0;
    worker->autoDelete = 1;
    worker->index = i;
    worker->service = this;
    try {
      threads_.emplace_back([this, worker] { RunWorker(worker); });
    } catch (const std::system_error&) {
      delete worker;
      return 0;
    }
  }
  return 1;
}

void CQMTService::RunWorker(CQMThread* worker) {
  worker->threadId = static_cast<uint64_t>(gettid());
  worker->OnStart(startArgument_);
  while (!IsStopping()) {
    auto* message = static_cast<_QMT_MESSAGE*>(Pop());
    // Pop gives null only once stopped, so the loop test then ends the thread.
    if (!message) continue;
    try {
      worker->Process(message->type, message->p1, message->p2);
    } catch (...) {
      // When Process throws, ReleaseMessage frees the payload; its own exceptions are swallowed so
      // the worker keeps running.
      try {
        worker->ReleaseMessage(message->type, message->p1, message->p2);
      } catch (...) {
      }
    }
    delete message;
  }
  worker->OnExit();
  if (worker->autoDelete) delete worker;
}

int CQMTService::PostJob(int type, intptr_t p1, intptr_t p2) {
  auto* message = new _QMT_MESSAGE;
  if (!message) return 0;
  message->type = type;
  message->p1 = p1;
  message->p2 = p2;
  if (Push(message)) return 1;
  delete message;
  return 0;
}

int CQMTService::Stop() {
  if (IsStopping() && threads_.empty()) return 1;
  // Stopping first makes every blocked Pop return null, so the joins below can finish.
  Release(StopAndTakeAll());
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
  return 1;
}

void CQMTService::ClearQueue() { Release(TakeAll()); }

void CQMTService::Release(const std::vector<void*>& messages) {
  for (void* object : messages) {
    auto* message = static_cast<_QMT_MESSAGE*>(object);
    if (!message) continue;
    // Without a callback the record is freed but its payload is not.
    if (callback_) {
      try {
        callback_(message->type, message->p1, message->p2);
      } catch (...) {
      }
    }
    delete message;
  }
}

void CQMTService::Dispatch(_QMT_MESSAGE* message) {
  if (!message) return;
  if (callback_) {
    callback_(message->type, message->p1, message->p2);
  } else {
    OnMessage(message->type, message->p1, message->p2);
  }
  delete message;
}
