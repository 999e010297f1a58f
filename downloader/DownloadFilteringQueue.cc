/*
 * Runs each queued file's copy-filter check on the queue's own thread and reports to the dialog
 * only by sent messages, so each notice and verdict is handled before the next check begins. A
 * request with no filter hash passes without a check.
 */
#include "downloader/DownloadFilteringQueue.h"

#include "downloader/DownloadMessages.h"
#include "downloader/DownloadTexts.h"
#include "platform/messages/Window.h"

CDownloadFilteringQueue::CDownloadFilteringQueue(const CFilterLibrary& library, WebApiSettings settings)
    : library_(library), settings_(std::move(settings)) {}

CDownloadFilteringQueue::~CDownloadFilteringQueue() {
  // Cancellation is armed before Stop joins the thread, so a check already running cannot hold
  // destruction much past the settings' stop grace.
  cancel_.CancelAfter(settings_.stopGraceMs);
  Stop();
}

bool CDownloadFilteringQueue::RunDownloadFilterCheck(const _FILTER_DOWN_INFO& request) {
  if (request.filter_hash.empty()) return true;
  const int code = CheckDownloadCopySift({library_, settings_, &cancel_}, request);
  if (code == DOWN_SIFT_ALLOWED) return true;
  const platform::WindowHandle window = window_.load(std::memory_order_acquire);
  // The notices are widgets of the dialog's thread: shown there, the check waits.
  if (window != 0 && (code == DOWN_SIFT_TEST_19 || !BlockReasonText(code).empty())) {
    platform::SendMessage(window, WM_SHOW_FILTER_NOTICE, code, 0);
  }
  return false;
}

void CDownloadFilteringQueue::Handle(_FILTER_DOWN_INFO& request) {
  const bool allowed = RunDownloadFilterCheck(request);
  const platform::WindowHandle window = window_.load(std::memory_order_acquire);
  if (window != 0) {
    platform::SendMessage(window, WM_FILTER_RESULT, allowed ? 1 : 0, reinterpret_cast<intptr_t>(request.item));
  }
}
