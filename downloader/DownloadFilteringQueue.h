// The download client's filtering queue: the dialog pushes one request per file
// whose ticket has come, and the queue's own thread checks them one after the
// other, asks the dialog to show the blocking notice where there is one, and sends
// each verdict to the dialog (WM_FILTER_RESULT, wParam 1 allowed or 0 blocked,
// lParam the row's record), each handled before the next check starts.
//
// Destroying the queue drops the requests not yet started; a check already running
// ends first (its web request is cancelled after the settings' stop grace).
#pragma once

#include <atomic>

#include "downloader/DownloadFilterCheck.h"
#include "foundation/QueuedWorker.h"
#include "platform/messages/WindowMessage.h"

class CDownloadFilteringQueue : public CQueuedWorker<_FILTER_DOWN_INFO> {
 public:
  CDownloadFilteringQueue(const CFilterLibrary& library, WebApiSettings settings);
  ~CDownloadFilteringQueue() override;

  // The dialog window that shows the notices and receives the verdicts.
  void SetTargetWindow(platform::WindowHandle window) { window_.store(window, std::memory_order_release); }

  // Queues a request; false once the queue is being destroyed.
  bool Push(_FILTER_DOWN_INFO request) { return Post(std::move(request)); }

 protected:
  void Handle(_FILTER_DOWN_INFO& request) override;

 private:
  // Whether the file may be downloaded; shows the notice of a block through the dialog.
  bool RunDownloadFilterCheck(const _FILTER_DOWN_INFO& request);

  const CFilterLibrary& library_;
  const WebApiSettings settings_;
  HttpsCancel cancel_;
  std::atomic<platform::WindowHandle> window_{0};
};
