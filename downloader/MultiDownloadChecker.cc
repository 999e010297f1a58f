/*
 * Runs a thread that keeps the number of running downloads up to a limit without touching the
 * list: each wake makes it ask the dialog, through blocking WM_START_NEXT_DOWNLOAD messages, to
 * start one waiting file at a time. It reads the count again after each start and stops asking at
 * the limit, when paused, or when the dialog reports nothing started. Start, SetLimit and Wake
 * come from the dialog's thread and share the atomic limit, pause and run flags with the thread;
 * Stop ends it.
 */
#include "downloader/MultiDownloadChecker.h"

#include "downloader/DownloadManager.h"
#include "downloader/DownloadMessages.h"
#include "platform/messages/Window.h"

CMultiDownloadChecker::CMultiDownloadChecker(platform::WindowHandle dialog, CDownloadManager& manager,
                                             int limit)
    : dialog_(dialog), manager_(manager), limit_(limit) {
  // The qualified call runs this class's Run directly, not through virtual dispatch.
  thread_ = CXThread::Start([this] { return this->CMultiDownloadChecker::Run(); });
}

CMultiDownloadChecker::~CMultiDownloadChecker() { Stop(); }

void CMultiDownloadChecker::Stop() {
  running_.store(false, std::memory_order_release);
  // Clearing running_ first and then setting the event lets a waiting Run wake and see it has to
  // end.
  event_.Set();
  if (thread_) {
    // Run may be blocked in a SendMessage to this thread, so the wait has to serve sent messages
    // or neither side would return.
    thread_->WaitForEndHandlingMessages();
    thread_.reset();
  }
}

void CMultiDownloadChecker::Wake() {
  event_.Set();
  waiting_.store(false, std::memory_order_relaxed);
}

void CMultiDownloadChecker::Start(intptr_t item) {
  if (manager_.RunningCount() >= Limit()) return;
  SetPaused(false);
  // The click's file is started at once with wParam 0, then the thread is woken to fill up to the
  // limit.
  platform::SendMessage(dialog_, WM_START_NEXT_DOWNLOAD, 0, item);
  Wake();
}

void CMultiDownloadChecker::SetLimit(int limit, bool apply) {
  // The new limit is stored even when it is not applied. Example: from 3, a new 5 wakes the thread
  // for two more, and a new 2 trims the jobs to 2.
  const int old = limit_.exchange(limit, std::memory_order_acq_rel);
  if (limit == old || !apply) return;
  if (limit > old) {
    Wake();
  } else {
    manager_.TrimDownloadJobs(limit);
  }
}

uint32_t CMultiDownloadChecker::Run() {
  while (running_.load(std::memory_order_acquire)) {
    waiting_.store(true, std::memory_order_relaxed);
    event_.Wait();
    waiting_.store(false, std::memory_order_relaxed);
    if (!running_.load(std::memory_order_acquire)) return 1;
    // One start at a time: each is handled on the dialog's thread before the
    // count is read again.
    while (running_.load(std::memory_order_acquire) && !Paused()) {
      const int running = manager_.RunningCount();
      if (running >= Limit()) break;
      // wParam is 1 only when two or more jobs already run; a reply of 0 means nothing was
      // started, so the pass ends.
      if (platform::SendMessage(dialog_, WM_START_NEXT_DOWNLOAD, running > 1 ? 1 : 0, 0) == 0) break;
    }
  }
  return 0;
}
