#include "uploader/UploadEngine.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "foundation/ftp/TransferConnInfo.h"
#include "platform/TickCount.h"
#include "platform/messages/Window.h"
#include "uploader/StoredCopyCheck.h"
#include "uploader/UploadMessages.h"
#include "uploader/UploadSource.h"

CUploadEngine::CUploadEngine(UploadEngineOptions options)
    : options_(options), ftp_(std::make_unique<CBoostFTP>(this, options.controlConnectTimeout, options.controlReplyTimeout)) {}

CUploadEngine::~CUploadEngine() { Shutdown(); }

_TRANSFER_DESC CUploadEngine::Desc() {
  std::lock_guard<std::mutex> guard(mutex_);
  return desc_;
}

bool CUploadEngine::CheckStoredCopy(const std::string& remoteName) { return IsCopyStored(webApi_, remoteName); }

int CUploadEngine::StartUpload(const _TRANSFER_DESC& desc) {
  JoinThread();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (shutDown_) return 1;
    stop_.Clear();
    abort_.Clear();
    desc_.CopyFrom(desc);
    desc_.sentCounter = desc_.position;
    reported_ = false;
    phase_ = Phase::kIdle;
  }
  if (CheckStoredCopy(desc.remoteName)) {
    std::lock_guard<std::mutex> guard(mutex_);
    phase_ = Phase::kSimulated;
    thread_ = CXThread::Start([this] {
      SimulatedTransferThread();
      return 0u;
    });
    if (!thread_) {
      phase_ = Phase::kEnded;
      reported_ = true;
      platform::PostMessage(window_, WM_TRANSFER_END, TRANSFER_END_FAILED, 0);
    }
    return 1;
  }

  const _FTP_CONN_INFO info = MakeFtpConnInfo(desc, "_tmp_");
  {
    std::lock_guard<std::mutex> guard(mutex_);
    phase_ = Phase::kDialogue;
  }
  // Refused without a word when a name holds CR, LF or NUL or the network is down:
  // the failure is ours to report.
  if (!ftp_->Connect(info)) ReportEnd(TRANSFER_END_FAILED);
  return 1;
}

void CUploadEngine::Stop() {
  stop_.Set();
  bool quit = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The data phase and the simulated steps notice the stop themselves; a rename
    // already asked for is let finish.
    if (phase_ == Phase::kDialogue && !reported_) {
      reported_ = true;
      phase_ = Phase::kEnded;
      quit = true;
    }
  }
  if (!quit) return;
  ftp_->Quit();
  // Posted: the stop comes from the dialog's own thread, inside its stop handling.
  platform::PostMessage(window_, WM_TRANSFER_STOPPED, 0, 0);
}

void CUploadEngine::Shutdown() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (shutDown_) return;
    shutDown_ = true;
  }
  Stop();
  JoinThread();
  // The client's threads end here; the client itself stays until the engine goes,
  // since a call of theirs still in progress reaches it through ftp_. The event
  // thread is waited for while this thread's windows are served.
  ftp_->Network().Stop();
  ftp_->Stop();
  std::lock_guard<std::mutex> guard(mutex_);
  desc_.Release();
}

void CUploadEngine::JoinThread() {
  std::unique_ptr<CXThread> thread;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    thread = std::move(thread_);
  }
  // The thread may be sending to a window of this thread.
  if (thread) thread->WaitForEndHandlingMessages();
}

bool CUploadEngine::OpenDataConnection(const FtpDataTarget& target, int64_t offset) {
  _TRANSFER_DESC desc;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Anything but the dialogue of the running transfer: a stop got there first.
    if (phase_ != Phase::kDialogue || reported_ || stop_.IsSet()) return false;
    phase_ = Phase::kData;
    desc_.position = offset;
    desc_.sentCounter = offset;
    desc = desc_;
  }
  Send(WM_TRANSFER_START, HighPart(offset), LowPart(offset));

  const int fileFd = OpenUploadSource(desc.localPath, desc.fileSize);
  if (fileFd < 0) {
    ReportEnd(TRANSFER_END_FAILED);
    return false;  // the control client closes its connection
  }
  const int dataFd = ConnectDataSocket(target, options_.data);
  if (dataFd < 0) {
    close(fileFd);
    ReportEnd(TRANSFER_END_FAILED);
    return false;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  thread_ = CXThread::Start([this, dataFd, fileFd, offset] {
    SenderThread(dataFd, fileFd, offset);
    return 0u;
  });
  if (thread_) return true;
  close(dataFd);
  close(fileFd);
  if (!reported_) {
    reported_ = true;
    phase_ = Phase::kEnded;
    platform::PostMessage(window_, WM_TRANSFER_END, TRANSFER_END_FAILED, 0);
  }
  return false;
}

void CUploadEngine::OnTransferEnd(FtpTransferEnd end) {
  // A dialogue reports its end after letting go of its session; a live session
  // belongs to a newer dialogue, and the end to an older one.
  if (ftp_->SessionId() != 0) return;
  Phase phase;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    phase = phase_;
  }
  if (end == FtpTransferEnd::kDone) {
    if (phase == Phase::kRename) ReportEnd(TRANSFER_END_DONE);
    return;
  }
  if (phase == Phase::kDialogue || phase == Phase::kData || phase == Phase::kRename) {
    ReportEnd(TRANSFER_END_FAILED);
    if (phase == Phase::kData) abort_.Set();  // the sender ends without a report
  }
}

void CUploadEngine::SenderThread(int dataFd, int fileFd, int64_t offset) {
  _TRANSFER_DESC desc = Desc();
  int64_t sent = offset;
  const SendEnd end = SendFileRange(dataFd, fileFd, sent, desc.fileSize, options_.sender, stop_, abort_,
                                    [this](int64_t counter) {
                                      // The STOR reply comes after the last byte: moving data keeps it due.
                                      ftp_->DataMoved();
                                      {
                                        std::lock_guard<std::mutex> guard(mutex_);
                                        desc_.sentCounter = counter;
                                      }
                                      Send(WM_TRANSFER_PROGRESS, HighPart(counter), LowPart(counter));
                                    });
  close(fileFd);
  close(dataFd);  // the server sees the end of the data
  {
    std::lock_guard<std::mutex> guard(mutex_);
    desc_.sentCounter = sent;
  }
  switch (end) {
    case SendEnd::kComplete: {
      bool rename = false;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!reported_) {
          phase_ = Phase::kRename;
          rename = true;
        }
      }
      // The client goes on with RNTO and reports the end on its answer.
      if (rename && !ftp_->Rename()) ReportEnd(TRANSFER_END_FAILED);
      return;
    }
    case SendEnd::kStopped:
      if (TakeReport()) Send(WM_TRANSFER_STOPPED, 0, 0);
      ftp_->Quit();
      return;
    case SendEnd::kAborted:
      return;  // reported where the dialogue failed
    case SendEnd::kFailed:
      // The temporary copy keeps what arrived, for the next attempt to resume.
      ftp_->CloseControl();
      ReportEnd(TRANSFER_END_FAILED);
      return;
  }
}

void CUploadEngine::SimulatedTransferThread() {
  const _TRANSFER_DESC desc = Desc();
  Send(WM_TRANSFER_START, HighPart(desc.position), LowPart(desc.position));
  int64_t counter = desc.position;
  int64_t remaining = desc.fileSize - desc.position;
  uint32_t lastProgress = platform::TickCount();
  while (remaining > 0 && !stop_.IsSet()) {
    const int64_t step = std::min(options_.simulatedStepBytes, remaining);
    counter += step;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      desc_.sentCounter = counter;
    }
    const uint32_t now = platform::TickCount();
    if (platform::TickDiff(now, lastProgress) >= static_cast<int32_t>(options_.sender.progressIntervalMs)) {
      lastProgress = now;
      Send(WM_TRANSFER_PROGRESS, HighPart(counter), LowPart(counter));
    }
    stop_.WaitFor(options_.simulatedPauseMs);
    remaining -= step;
  }
  if (stop_.IsSet()) {
    if (TakeReport()) Send(WM_TRANSFER_STOPPED, 0, 0);
  } else {
    ReportEnd(TRANSFER_END_DONE);
  }
}

bool CUploadEngine::TakeReport() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (reported_) return false;
  reported_ = true;
  phase_ = Phase::kEnded;
  return true;
}

void CUploadEngine::ReportEnd(int code) {
  if (!TakeReport()) return;
  // Success waits for the dialog, so the next file starts after this one is counted;
  // a failure is posted.
  if (code == TRANSFER_END_DONE) {
    Send(WM_TRANSFER_END, code, 0);
  } else {
    platform::PostMessage(window_, WM_TRANSFER_END, code, 0);
  }
}

void CUploadEngine::Send(uint32_t message, intptr_t wParam, intptr_t lParam) {
  if (window_ != 0) platform::SendMessage(window_, message, wParam, lParam);
}
