// The upload client's filtering queue: the dialog queues one request per file and the
// queue's own thread checks them one after the other, in queue order, so that the
// library's test and the web report never block the dialog. Each result goes to the
// dialog's window with SendMessage (WM_FILTER_RESULT, wParam the check's code), so the
// dialog handles the results one at a time, in the same order, on its own thread.
//
// Destroying the queue drops the requests not yet started without an answer. A check
// already running ends first (its result is still sent): the destructor keeps serving
// sends to its thread's windows while it waits, and a web request still running after
// the settings' stop grace is cancelled.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/filter/FilterLibrary.h"
#include "foundation/webapi/HttpsPostRequest.h"
#include "foundation/QueuedWorker.h"
#include "foundation/webapi/WebApiSettings.h"
#include "platform/messages/WindowMessage.h"

// The result of one filter request; wParam is CheckUploadCopySift's code, lParam 0.
inline constexpr uint32_t WM_FILTER_RESULT = 3057;

// One file to check, queued by value.
struct _FILTER_UP_INFO {
  std::u16string path;     // the local file
  std::u16string user_id;  // the user's login id
  std::u16string category;
  int64_t file_no = 0;
};

class CFilteringQueue : public CQueuedWorker<_FILTER_UP_INFO> {
 public:
  CFilteringQueue(const CFilterLibrary& library, WebApiSettings settings);
  ~CFilteringQueue() override;

  // The dialog window that receives the results (0: nobody); set before the first request.
  void SetTargetWindow(platform::WindowHandle window) { window_.store(window, std::memory_order_release); }

  // Queues a request and wakes the queue. False once the queue is being destroyed.
  bool Push(_FILTER_UP_INFO request) { return Post(std::move(request)); }

 protected:
  void Handle(_FILTER_UP_INFO& request) override;

 private:
  const CFilterLibrary& library_;
  const WebApiSettings settings_;
  HttpsCancel cancel_;
  std::atomic<platform::WindowHandle> window_{0};
};
