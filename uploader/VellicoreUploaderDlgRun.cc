// The upload dialog's run: one file after the other from the storage target through
// the content filter to the engine's transfer, the stop and the stopping state that
// lasts until the stopped run has gone quiet, and the summary at the end.
#include "foundation/clients/TransferResults.h"
#include "foundation/filter/FilteringQueue.h"
#include "foundation/ftp/DnsQuery.h"
#include "foundation/webapi/WebController.h"
#include "foundation/webapi/WebReply.h"
#include "platform/AnsiCodec.h"
#include "platform/TickCount.h"
#include "platform/Utf.h"
#include "platform/messages/Window.h"
#include "uploader/UploadMessages.h"
#include "uploader/UploadTexts.h"
#include "uploader/VellicoreUploaderDlg.h"

namespace {

// The buttons that reorder or delete rows: a run and a stop disable them all, and only the
// immediate idle mode of SetTransferButtons enables them again.
const QString kOrderAndDeleteButtons[] = {
    QStringLiteral("BTN_UP"),         QStringLiteral("BTN_TOP"),        QStringLiteral("BTN_DOWN"),
    QStringLiteral("BTN_BOTTOM"),     QStringLiteral("BTN_SELECT_DEL"), QStringLiteral("BTN_FINISH_DEL"),
};

// Decimal text in UTF-16 for the web jobs, e.g. board number 42 becomes u"42".
std::u16string NumberText(int64_t number) { return platform::Utf8ToUtf16(std::to_string(number)); }

// The two info answers on which OnUploadInfoResult goes on to the transfer; any other code ends in
// a retry or a message.
bool IsGo(int32_t errCode) { return errCode == 4 || errCode == 5; }
// The codes whose text promises another attempt by itself.
bool IsRetried(int32_t errCode) { return errCode == 9 || errCode == 13; }

}  // namespace

// Begins a run with the first waiting file. SetTransferButtons(0) sets running_ before the info
// job goes out, so its answer finds the run going.
void CVellicoreUploaderDlg::StartNextUpload() {
  _UPLOAD_ITEM* record = items_.NextWaitingItem();
  if (!record) {
    env_.popups->MessageBox(this, QStringLiteral("업로드 할 파일이 존재하지 않습니다!"));
    return;
  }
  {
    // The figures are shared under the items' lock, so the reset of the current file's bytes takes
    // it too.
    std::lock_guard<std::mutex> guard(items_.Lock());
    items_.Figures().currentBytes = 0;
  }
  SetTransferButtons(0, false);
  // Each file gets its own count of info retries.
  infoRetries_ = 0;
  PostUploadInfoJob(*record);
}

void CVellicoreUploaderDlg::PostUploadInfoJob(const _UPLOAD_ITEM& record) {
  auto block = std::make_unique<_UPLOAD_SERVER_INFO>();
  block->board_no = NumberText(record.board_no);
  block->file_no = NumberText(record.file_no);
  // Counted only when the controller took the job, so that EndStoppingWhenQuiet waits for exactly
  // the answers still to come.
  if (webController_ && webController_->AddJob(JOB_UPLOAD_INFO, std::move(block))) ++pendingInfoJobs_;
}

void CVellicoreUploaderDlg::PostUploadEndJob(const _UPLOAD_ITEM& record) {
  auto block = std::make_unique<_TRANSFER_END_INFO>();
  block->board_no = NumberText(record.board_no);
  block->file_no = NumberText(record.file_no);
  // The end job is not counted: no stopping state waits for its answer.
  if (webController_) webController_->AddJob(JOB_UPLOAD_END, std::move(block));
}

intptr_t CVellicoreUploaderDlg::OnUploadInfoResult(const _UPLOAD_SERVER_INFO& block) {
  // Guarded so an answer that was never counted cannot take the count below zero.
  if (pendingInfoJobs_ > 0) --pendingInfoJobs_;
  _UPLOAD_ITEM* record = items_.Current();
  // An answer for another file than the current one (or none) changes nothing.
  if (exiting_ || !record || LeadingInt64(block.file_no) != record->file_no) {
    // Even an ignored answer may be the last thing a stopped run waited for.
    EndStoppingWhenQuiet();
    return 0;
  }
  if (IsGo(block.err_code)) {
    if (!running_) {
      // The run was stopped while the answer was on its way.
      record->status = STATE_STOP;
      RepaintList();
      EndStoppingWhenQuiet();
      return 0;
    }
    CDnsQuery query;
    query.Lookup(platform::DefaultAnsiCodec().ToUtf16(block.ftp_ip));
    // Reset first, so nothing of the previous file's descriptor carries over.
    desc_.Reset();
    desc_.fileNo = LeadingInt64(block.file_no);
    desc_.localPath = platform::Utf16ToUtf8(record->file_path);
    // The remote name is the row's key, hash and size joined by an underscore: hash u"ab" of 10
    // bytes gives "ab_10".
    desc_.remoteName = platform::Utf16ToUtf8(record->key);
    // No address: the connection fails and so does the file.
    desc_.serverAddress = query.Addresses().empty() ? std::string() : platform::Utf16ToUtf8(query.Addresses().front());
    desc_.user = clientSettings_.storage.user;
    desc_.password = clientSettings_.storage.password;
    desc_.port = block.ftp_port;
    desc_.fileSize = record->file_size;
    // Both start at the row's position, so a file stopped at 4096 of 10000 bytes resumes at 4096.
    desc_.position = record->position;
    desc_.sentCounter = record->position;
    // A file with a category waits for the filter's answer; QueueFilterCheck declines only for a
    // resumed file, which goes straight to the transfer.
    if (!record->category.empty() && QueueFilterCheck(*record)) return 0;
    StartTransfer(*record);
    return 0;
  }
  // A retry only while the run goes on and fewer than env_.timings.infoRetries have been made; a
  // stop kills the retry timer.
  if (IsRetried(block.err_code) && running_ && infoRetries_ < env_.timings.infoRetries) {
    // The text once; then the same question again after a while, as it promises.
    SetTimer(TIMER_RETRY_UPLOAD_INFO, env_.timings.infoRetryMs);
    // Post-increment: the text shows on the first retry only. With a limit of 3, three answers set
    // the timer and the fourth falls through to the message below.
    if (infoRetries_++ == 0) env_.popups->MessageBox(this, UploadResultText(block.err_code));
    return 1;
  }
  // The run waits with no transfer until the user stops it.
  env_.popups->MessageBox(this, UploadResultText(block.err_code));
  EndStoppingWhenQuiet();
  return 1;
}

void CVellicoreUploaderDlg::StartTransfer(_UPLOAD_ITEM& record) {
  record.status = STATE_TRANSFER;
  transferStartTick_ = platform::TickCount();
  RepaintList();
  // Set before the engine starts, so that a stop arriving meanwhile finds a transfer to wait for;
  // OnTransferStopped or OnTransferEnd clears it.
  transferRunning_ = true;
  engine_.StartUpload(desc_);
}

// True when the file's start is left to OnFilterResult; false for a file with a position, which
// the caller starts at once.
bool CVellicoreUploaderDlg::QueueFilterCheck(_UPLOAD_ITEM& record) {
  // A file partly uploaded before was checked then.
  if (record.position != 0) return false;
  record.status = STATE_FILTERING;
  RepaintList();
  _FILTER_UP_INFO request;
  request.path = record.file_path;
  request.user_id = platform::Utf8ToUtf16(user_.userId);
  request.category = record.category;  // whole: the queue's record has room for any length
  request.file_no = record.file_no;
  // Counted only when the queue took the request; OnFilterResult takes it off again.
  if (filteringQueue_ && filteringQueue_->Push(std::move(request))) ++pendingFilterChecks_;
  return true;
}

void CVellicoreUploaderDlg::OnFilterResult(int code) {
  if (pendingFilterChecks_ > 0) --pendingFilterChecks_;
  _UPLOAD_ITEM* record = items_.Current();
  if (exiting_ || !record) {
    EndStoppingWhenQuiet();
    return;
  }
  // Code 1 passes the file; every other code ends it as blocked. A stop that came while the check
  // ran marks the file stopped instead of starting it.
  if (code == 1) {
    if (running_) {
      StartTransfer(*record);
    } else {
      record->status = STATE_STOP;
      RepaintList();
      EndStoppingWhenQuiet();
    }
    return;
  }
  if (code == 8) {
    env_.popups->BlockedNotice(this, env_.timings.noticeMs, 1);
  } else {
    // Codes the check does not define show the text of a failed check.
    const QString text = FilterResultText(code);
    if (!text.isEmpty()) env_.popups->Notice(this, text, 1, env_.timings.noticeMs, false);
  }
  // The sender is answered before the file is ended and the next one started.
  platform::ReplyMessage(0);
  // No transfer ran for this file, so OnTransferEnd leaves transferRunning_ as it is for this
  // code.
  OnTransferEnd(TRANSFER_END_BLOCKED);
}

intptr_t CVellicoreUploaderDlg::OnTransferStart(int64_t offset) {
  _UPLOAD_ITEM* record = items_.Current();
  if (exiting_ || !record) return 1;
  // startOffset keeps where this run began, so progress counts only this run's bytes: from offset
  // 4096, a counter of 6096 reports 2000.
  record->position = offset;
  record->startOffset = offset;
  items_.RecountTotals();
  return 0;
}

void CVellicoreUploaderDlg::OnTransferProgress(int64_t counter) {
  _UPLOAD_ITEM* record = items_.Current();
  if (exiting_ || !record) return;
  record->position = counter;
  const double speed = UpdateItemRow(*record, items_.CurrentRow());
  UpdateProgress(speed, record->position - record->startOffset, false);
  UpdateFigures(false, false);
}

intptr_t CVellicoreUploaderDlg::OnTransferStopped() {
  // The engine has gone quiet after a stop; the file stays waiting for a later run with its
  // position kept.
  transferRunning_ = false;
  _UPLOAD_ITEM* record = items_.Current();
  if (exiting_ || !record) {
    EndStoppingWhenQuiet();
    return 1;
  }
  record->status = STATE_STOP;
  RepaintList();
  items_.ClearCurrent();
  UpdateFigures(true, false);
  EndStoppingWhenQuiet();
  return 0;
}

intptr_t CVellicoreUploaderDlg::OnTransferEnd(int code) {
  // The sender goes on while the next file is started.
  platform::ReplyMessage(0);
  if (code != TRANSFER_END_BLOCKED) transferRunning_ = false;
  _UPLOAD_ITEM* record = items_.Current();
  if (exiting_ || !record) {
    EndStoppingWhenQuiet();
    return 1;
  }
  if (code == TRANSFER_END_FAILED || code == TRANSFER_END_BLOCKED) {
    // The end code itself becomes the row's status.
    record->status = code;
  } else if (code == TRANSFER_END_DONE) {
    record->status = STATE_COMPLETE;
    // The whole size, so row and figures show the file complete even when the last progress report
    // was short of it.
    record->position = record->file_size;
    const double speed = UpdateItemRow(*record, items_.CurrentRow());
    UpdateProgress(speed, record->position - record->startOffset, true);
    UpdateFigures(false, false);
    PostUploadEndJob(*record);
  }
  RepaintList();
  // Reports still arriving for this file find no current row and change nothing.
  items_.ClearCurrent();
  // A stopped run ends its file here: no next file, no summary.
  if (!running_) {
    EndStoppingWhenQuiet();
    return 0;
  }
  // No waiting file left: the run ends with the buttons back at once and the summary.
  if (!ContinueWithNextUpload()) {
    SetTransferButtons(1, true);
    ShowUploadSummary();
    return 0;
  }
  ScrollToCurrent();
  return 0;
}

// The next file within a run: unlike StartNextUpload, no message when none is left and no change
// of buttons.
bool CVellicoreUploaderDlg::ContinueWithNextUpload() {
  _UPLOAD_ITEM* record = items_.NextWaitingItem();
  if (!record) return false;
  infoRetries_ = 0;
  PostUploadInfoJob(*record);
  return true;
}

void CVellicoreUploaderDlg::StopUpload() {
  // Cleared first, so answers still on their way see the run stopped and start nothing.
  running_ = 0;
  ShowSkinButton(QStringLiteral("BTN_UPLOAD"), true);
  EnableSkinButton(QStringLiteral("BTN_UPLOAD"), false);
  ShowSkinButton(QStringLiteral("BTN_STOP"), false);
  KillTimer(TIMER_ENABLE_STOP);
  KillTimer(TIMER_RETRY_UPLOAD_INFO);
  for (const QString& name : kOrderAndDeleteButtons) EnableSkinButton(name, false);
  // The stopping state and a false buttonsWaitOver_ keep the buttons back until
  // EndStoppingWhenQuiet finds everything answered.
  stopping_ = true;
  buttonsWaitOver_ = false;
  SetTimer(TIMER_ENABLE_BUTTONS, env_.timings.enableButtonsMs);
  engine_.Stop();
}

void CVellicoreUploaderDlg::EndStoppingWhenQuiet() {
  // Every handler calls this, so whichever of the info answer, the filter answer, the transfer's
  // end and the button wait comes last ends the stopping state.
  if (!stopping_ || !buttonsWaitOver_ || pendingInfoJobs_ > 0 || pendingFilterChecks_ > 0 || transferRunning_) {
    return;
  }
  stopping_ = false;
  // Whatever the stopped run had in work has answered: nothing refers to it any more.
  items_.ClearCurrent();
  if (!exiting_) SetTransferButtons(1, true);
}

// Mode 0 is a run; any other mode is idle, where immediate enables the buttons at once and
// otherwise leaves them to TIMER_ENABLE_BUTTONS.
void CVellicoreUploaderDlg::SetTransferButtons(int mode, bool immediate) {
  if (mode == 0) {
    running_ = 1;
    ShowSkinButton(QStringLiteral("BTN_STOP"), true);
    EnableSkinButton(QStringLiteral("BTN_STOP"), false);
    // The stop button only becomes usable after env_.timings.enableStopMs.
    SetTimer(TIMER_ENABLE_STOP, env_.timings.enableStopMs);
    ShowSkinButton(QStringLiteral("BTN_UPLOAD"), false);
    for (const QString& name : kOrderAndDeleteButtons) EnableSkinButton(name, false);
    return;
  }
  running_ = 0;
  KillTimer(TIMER_ENABLE_STOP);
  ShowSkinButton(QStringLiteral("BTN_UPLOAD"), true);
  EnableSkinButton(QStringLiteral("BTN_UPLOAD"), immediate);
  if (!immediate) SetTimer(TIMER_ENABLE_BUTTONS, env_.timings.enableButtonsMs);
  ShowSkinButton(QStringLiteral("BTN_STOP"), false);
  if (immediate) {
    for (const QString& name : kOrderAndDeleteButtons) EnableSkinButton(name, true);
  }
}

void CVellicoreUploaderDlg::ShowUploadSummary() {
  // The failed and blocked counts join the text only when above zero.
  const ResultCounts counts = items_.CountResults();
  QString figures = QStringLiteral("\r\n\r\n성공 : %1 ").arg(counts.succeeded);
  if (counts.failed > 0) figures += QStringLiteral(",  실패: %1 ").arg(counts.failed);
  if (counts.blocked > 0) figures += QStringLiteral(",  차단: %1 ").arg(counts.blocked);
  const QString done = QStringLiteral("업로드가 완료되었습니다!") + figures;
  // Shutting the computer down comes before the setting to close the program.
  if (shutdownWhenDone_) {
    env_.popups->Notice(this, done + QStringLiteral("\n\n 컴퓨터를 종료 합니다."), 3, env_.timings.noticeMs, false);
    ShutdownPc(*env_.power);
  } else if (settings_.rUpEndAutoClose == 1) {
    env_.popups->Notice(this, done + QStringLiteral("\n\n 프로그램을 종료 합니다."), 3, env_.timings.noticeMs, false);
    Exit();
  } else {
    env_.popups->Notice(this, done, 2, env_.timings.noticeMs, false);
  }
}
