// The web-API worker of the client programs: jobs posted from the owner's thread
// run one at a time, in posting order, on the controller's own thread, and each
// answer goes back to the owner with the filled block. Jobs 803 and unknown types
// are dropped without a request.
//
// Every job that answers gives exactly one answer: a job that throws answers with the
// values of a failed request.
//
// Stopping (the destructor) discards the queued jobs unrun. A job already running
// may finish within its request's time-outs, so a report in flight still arrives;
// once the settings' stop grace has passed its request is cancelled.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/QueuedWorker.h"
#include "foundation/webapi/DownloadJobs.h"
#include "foundation/webapi/HttpsPostRequest.h"
#include "foundation/webapi/LoginJob.h"
#include "foundation/webapi/UploadJobs.h"
#include "foundation/webapi/WebJobs.h"
#include "platform/messages/WindowMessage.h"

class WindowJobOwner;

// Receives the controller's answers, on the controller's thread. Send returns once
// the answer is handled; the block is freed right after, so a receiver copies what it
// keeps. `block` points at the job's own block type (_LOGIN_INFO for WM_LOGIN_RESULT ...).
class WebJobOwner {
 public:
  virtual ~WebJobOwner() = default;
  virtual void Send(uint32_t message, void* block) = 0;
};

// What runs each job type; tests put in their own.
struct WebJobRunners {
  void (*login)(const WebJobContext&, _LOGIN_INFO&) = &AuthLogin;
  void (*uploadList)(const WebJobContext&, _UPLOAD_LIST_INFO&) = &UploadList;
  void (*uploadInfo)(const WebJobContext&, _UPLOAD_SERVER_INFO&) = &UploadInfo;
  void (*uploadEnd)(const WebJobContext&, const _TRANSFER_END_INFO&) = &UploadEnd;
  void (*downloadList)(const WebJobContext&, _DOWNLOAD_LIST_INFO&) = &DownloadList;
  void (*downloadInfo)(const WebJobContext&, _DOWNLOAD_SERVER_INFO&) = &DownloadInfo;
};

class CWebController : public CQueuedWorker<std::unique_ptr<_JOB_INFO>> {
 public:
  explicit CWebController(WebApiSettings settings, WebJobRunners runners = {});
  ~CWebController() override;

  // The receiver of the answers; set once before the first job. With none, jobs still
  // run their requests and answer nobody.
  void SetOwner(WebJobOwner* owner) { owner_.store(owner, std::memory_order_release); }

  // Answers go to `window` by SendMessage (0: to nobody); set once before the first job.
  void SetTargetWindow(platform::WindowHandle window);

  // Queues a job. False (the job freed unrun) once the controller is stopping.
  bool AddJob(int type, std::unique_ptr<WebJobBlock> block);

 protected:
  void Handle(std::unique_ptr<_JOB_INFO>& job) override;

 private:
  template <typename Block>
  void RunAndAnswer(WebJobBlock* data, void (*run)(const WebJobContext&, Block&), uint32_t message);

  const WebJobRunners runners_;
  HttpsCancel cancel_;
  WebJobContext context_;
  std::unique_ptr<WindowJobOwner> windowOwner_;
  std::atomic<WebJobOwner*> owner_{nullptr};
};
