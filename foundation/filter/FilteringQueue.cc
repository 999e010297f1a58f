/*
 * Runs each queued upload check on the queue's thread and sends its code to the dialog's window.
 */
#include "foundation/filter/FilteringQueue.h"

#include "foundation/filter/UploadFilterCheck.h"
#include "platform/messages/Window.h"

CFilteringQueue::CFilteringQueue(const CFilterLibrary& library, WebApiSettings settings)
    : library_(library), settings_(std::move(settings)) {}

CFilteringQueue::~CFilteringQueue() {
  // The cancel is armed before Stop waits, so a web request of a running check is cut off after
  // the stop grace.
  cancel_.CancelAfter(settings_.stopGraceMs);
  Stop();
}

void CFilteringQueue::Handle(_FILTER_UP_INFO& request) {
  const UploadSiftContext context{library_, settings_, &cancel_};
  const int code = CheckUploadCopySift(context, request.path, request.user_id, request.file_no);
  // A zero window drops the result; this acquire load pairs with SetTargetWindow's release store.
  const platform::WindowHandle window = window_.load(std::memory_order_acquire);
  if (window != 0) platform::SendMessage(window, WM_FILTER_RESULT, code, 0);
}
