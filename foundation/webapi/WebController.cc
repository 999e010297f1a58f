#include "foundation/webapi/WebController.h"

#include <exception>

#include "foundation/webapi/FailedAnswer.h"
#include "foundation/webapi/WindowJobOwner.h"

CWebController::CWebController(WebApiSettings settings, WebJobRunners runners) : runners_(runners) {
  context_.settings = std::move(settings);
  context_.cancel = &cancel_;
}

CWebController::~CWebController() {
  cancel_.CancelAfter(context_.settings.stopGraceMs);
  Stop();
}

void CWebController::SetTargetWindow(platform::WindowHandle window) {
  if (!windowOwner_) windowOwner_ = std::make_unique<WindowJobOwner>();
  windowOwner_->SetWindow(window);
  SetOwner(window != 0 ? windowOwner_.get() : nullptr);
}

bool CWebController::AddJob(int type, std::unique_ptr<WebJobBlock> block) {
  auto job = std::make_unique<_JOB_INFO>();
  job->type = type;
  job->data = std::move(block);
  return Post(std::move(job));
}

template <typename Block>
void CWebController::RunAndAnswer(WebJobBlock* data, void (*run)(const WebJobContext&, Block&), uint32_t message) {
  // A block of another type than the job's would be misread by the owner: dropped.
  auto* block = dynamic_cast<Block*>(data);
  if (!block) return;
  try {
    run(context_, *block);
  } catch (...) {
    // The owner waits for this answer: it gets the one a failed request gives.
    SetFailedAnswer(*block);
  }
  if (WebJobOwner* owner = owner_.load(std::memory_order_acquire)) owner->Send(message, block);
}

void CWebController::Handle(std::unique_ptr<_JOB_INFO>& job) {
  if (job && job->data) {
    try {
      switch (job->type) {
        case JOB_LOGIN:
          RunAndAnswer<_LOGIN_INFO>(job->data.get(), runners_.login, WM_LOGIN_RESULT);
          break;
        case JOB_UPLOAD_LIST:
          RunAndAnswer<_UPLOAD_LIST_INFO>(job->data.get(), runners_.uploadList, WM_UPLOAD_LIST_RESULT);
          break;
        case JOB_UPLOAD_INFO:
          RunAndAnswer<_UPLOAD_SERVER_INFO>(job->data.get(), runners_.uploadInfo, WM_UPLOAD_INFO_RESULT);
          break;
        case JOB_UPLOAD_END:
          if (auto* block = dynamic_cast<_TRANSFER_END_INFO*>(job->data.get())) runners_.uploadEnd(context_, *block);
          break;
        case JOB_DOWNLOAD_LIST:
          RunAndAnswer<_DOWNLOAD_LIST_INFO>(job->data.get(), runners_.downloadList, WM_DOWNLOAD_LIST_RESULT);
          break;
        case JOB_DOWNLOAD_INFO:
          RunAndAnswer<_DOWNLOAD_SERVER_INFO>(job->data.get(), runners_.downloadInfo, WM_DOWNLOAD_INFO_RESULT);
          break;
        default:  // JOB_DOWNLOAD_END and unknown types
          break;
      }
    } catch (const std::exception&) {
      // Thrown by an owner's handler or by job 853, which answers nothing: the worker
      // goes on with the next job.
    }
  }
  job.reset();
}
