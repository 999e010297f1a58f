// The thread that keeps the number of running downloads up to the limit: each time
// it is woken it asks the dialog to start the next waiting file (WM_START_NEXT_
// DOWNLOAD), one at a time, until the limit is reached, nothing is left to start, or
// the downloads are paused. It never touches the list itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/XThread.h"
#include "platform/AutoResetEvent.h"
#include "platform/messages/WindowMessage.h"

class CDownloadManager;

class CMultiDownloadChecker : public CXThreadHandler {
 public:
  CMultiDownloadChecker(platform::WindowHandle dialog, CDownloadManager& manager, int limit);
  ~CMultiDownloadChecker() override;
  CMultiDownloadChecker(const CMultiDownloadChecker&) = delete;
  CMultiDownloadChecker& operator=(const CMultiDownloadChecker&) = delete;

  // The start click, on the dialog's thread: below the limit, unpauses, starts the
  // first file at once and wakes the thread for the others.
  void Start(intptr_t item);
  // A changed limit; while downloading (`apply`), a higher one starts more files at
  // once and a lower one stops the newest jobs beyond it.
  void SetLimit(int limit, bool apply);
  int Limit() const { return limit_.load(std::memory_order_acquire); }

  void SetPaused(bool paused) { paused_.store(paused, std::memory_order_release); }
  bool Paused() const { return paused_.load(std::memory_order_acquire); }
  // Wakes the thread for one pass.
  void Wake();

  // Ends the thread, serving the calling thread's sent messages while it waits. Idempotent.
  void Stop();

  uint32_t Run() override;

 private:
  const platform::WindowHandle dialog_;
  CDownloadManager& manager_;
  std::atomic<int> limit_;
  std::atomic<bool> paused_{false};
  std::atomic<bool> running_{true};
  std::atomic<bool> waiting_{false};
  platform::AutoResetEvent event_;
  std::unique_ptr<CXThread> thread_;
};
