// The flow of one file, from waiting to done: picked, its ticket, the local file's
// size, the filter check, a worker, progress, and its end (complete, failed,
// stopped or blocked), after which the next waiting file starts while the run goes on.
#include <cstdio>

#include "downloader/DownloadFilterCheck.h"
#include "downloader/DownloadFilteringQueue.h"
#include "downloader/DownloadMessages.h"
#include "downloader/DownloadSystemHelpers.h"
#include "downloader/DownloadTexts.h"
#include "downloader/DownloaderDlg.h"
#include "foundation/ftp/DnsQuery.h"
#include "foundation/webapi/WebController.h"
#include "foundation/webapi/WebReply.h"
#include "platform/Utf.h"
#include "platform/messages/Window.h"
#include "skin/RowStatus.h"

namespace {

// Result codes of the ticket reply as OnDownloadInfoResult reads them: kTicketGo lets the job go
// on, kTicketStopFirst through kTicketStopLast stop every download, a code outside 0 to
// kTicketLastCode is read as 0 before its text is looked up, and the kTicketFilteredCode text gets
// the file name in place of its %s.
constexpr int kTicketGo = 4;
constexpr int kTicketStopFirst = 11;
constexpr int kTicketStopLast = 13;
constexpr int kTicketLastCode = 21;
constexpr int kTicketFilteredCode = 21;
constexpr int kFailureNoticeMs = 3000;
// Speeds from library-kind workers are multiplied by this before use, so a reported 5 becomes
// 5120.
constexpr int32_t kLibraryKiB = 1024;

// Base-10 text as UTF-16, for the server blocks: 42 becomes u"42".
std::u16string Decimal(int64_t value) { return platform::Utf8ToUtf16(std::to_string(value)); }

}  // namespace

// Replies and returns 1 when a file was started and 0 when closing or nothing waits; the checker's
// loop stops at the first 0.
intptr_t CVellicoreDownloaderDlg::OnStartNextDownload(intptr_t moreThanOne) {
  _DOWN_ITEM_INFO* item = closing_ ? nullptr : items_.PickNextWaitingItem();
  if (!item) {
    platform::ReplyMessage(0);
    return 0;
  }
  RowsChanged();
  StartPickedItem(item, moreThanOne);
  platform::ReplyMessage(1);
  return 1;
}

// A moreThanOne of 0 clears the running sizes and sets the transfer state to 0 unless it is
// already 1, before the job is added.
void CVellicoreDownloaderDlg::StartPickedItem(_DOWN_ITEM_INFO* item, intptr_t moreThanOne) {
  if (moreThanOne == 0) {
    items_.ClearRunningSizes();
    if (transferring_ != 1) SetTransferState(0, true);
  }
  manager_.AddDownloadJob(item);
}

intptr_t CVellicoreDownloaderDlg::OnDownJobAdded(_DOWN_ITEM_INFO* item) {
  // Replies first, so the sender goes on before the server job is queued; the answer returns
  // through OnDownloadInfoResult.
  platform::ReplyMessage(1);
  if (!item || !controller_) return 0;
  auto block = std::make_unique<_DOWNLOAD_SERVER_INFO>();
  block->board_no = Decimal(item->board_no);
  block->file_no = Decimal(item->file_no);
  block->key = MakeDownloadKey();
  controller_->AddJob(JOB_DOWNLOAD_INFO, std::move(block));
  return 0;
}

// User number, an underscore, then the machine key: user 1234 with key "ab" gives u"1234_ab".
std::u16string CVellicoreDownloaderDlg::MakeDownloadKey() const {
  return Decimal(user_.userNumber) + u"_" + platform::Utf8ToUtf16(user_.machineKey);
}

intptr_t CVellicoreDownloaderDlg::OnDownloadInfoResult(const _DOWNLOAD_SERVER_INFO& block) {
  // The controller frees the block once released: read it first.
  int code = block.err_code;
  const int64_t fileNo = LeadingInt64(block.file_no);
  const std::string ftpHost = block.ftp_ip;
  const int32_t ftpPort = block.ftp_port;
  if (closing_) return 1;
  // Only a job still waiting for its ticket takes the reply; a late reply for a job that ended or
  // moved on finds no item.
  _DOWN_ITEM_INFO* item = manager_.InPhase(fileNo, CDownloadManager::JobPhase::kTicket) ? manager_.FindJobItem(fileNo)
                                                                                       : nullptr;
  if (code == kTicketGo) {
    if (item) OnTicketGranted(item, ftpHost, ftpPort);
    // Returns 0 only when a waiting job took the grant.
    return item ? 0 : 1;
  }
  if (code >= kTicketStopFirst && code <= kTicketStopLast) {
    // The file's job is not running yet: the stop ends it as stopped, so the run can end.
    StopAllDownloads();
    return 1;
  }
  // A code of -3 or 40 becomes 0 and gets that code's text.
  if (code < 0 || code > kTicketLastCode) code = 0;
  std::u16string text = DownloadErrorText(code);
  if (code == kTicketFilteredCode) {
    const size_t mark = text.find(u"%s");
    // Only the first %s is replaced, with the file name, or with nothing when no job matched.
    if (mark != std::u16string::npos) text.replace(mark, 2, item ? item->file_name : std::u16string());
  }
  platform::ReplyMessage(1);
  // With no item, OnDownloadFailed only shows the notice.
  OnDownloadFailed(item, text);
  return 1;
}

void CVellicoreDownloaderDlg::OnTicketGranted(_DOWN_ITEM_INFO* item, const std::string& ftpHost, int32_t ftpPort) {
  // A failed lookup leaves storage_host empty; otherwise the first address found is kept.
  CDnsQuery dns;
  item->storage_host =
      dns.Lookup(platform::Utf8ToUtf16(ftpHost)) ? platform::Utf16ToUtf8(dns.Addresses().front()) : std::string();
  item->storage_port = ftpPort;

  const std::string localPath = platform::Utf16ToUtf8(item->local_path);
  // An existing local file is compared with the expected size: equal finishes through
  // WM_DOWNLOAD_ALREADY_DONE, larger fails without text, smaller is resumed.
  if (FileExists(localPath)) {
    const int64_t size = GetFileSizeByPath(localPath);
    if (size == item->file_size) {
      platform::SendMessage(Window(), WM_DOWNLOAD_ALREADY_DONE, 1, reinterpret_cast<intptr_t>(item));
      return;
    }
    // Longer than the file: not ours to cut or to call complete.
    if (size > item->file_size) {
      OnDownloadFailed(item, std::u16string());
      return;
    }
    // Resume point: 400 bytes on disk of 1000 sets start and done to 400, and the job counts those
    // 400 as already there.
    item->start = item->done = size;
    items_.SetJobBaseBytes(item->file_no, size);
  }
  // A file that passed before skips the check and starts at once.
  if (item->filter_passed) {
    StartItemDownload(item);
    return;
  }
  // The filter phase is set before the push, since OnFilterResult ignores verdicts for jobs in any
  // other phase.
  manager_.SetPhase(item->file_no, CDownloadManager::JobPhase::kFilter);
  ++item->filter_pending;
  // The pending count is raised before the push and lowered again when there is no queue or the
  // push is refused, so it only counts checks that will answer.
  if (!queue_ || !queue_->Push(MakeFilterRequest(*item, platform::Utf8ToUtf16(user_.userId), user_.userNumber))) {
    --item->filter_pending;
  }
}

intptr_t CVellicoreDownloaderDlg::OnFilterResult(bool allowed, _DOWN_ITEM_INFO* item) {
  if (!item) return 0;
  // The row stays while its check is outstanding, so the record is still ours.
  --item->filter_pending;
  platform::ReplyMessage(1);
  // A verdict for a job that ended meanwhile (stopped, failed) starts nothing.
  if (!manager_.IsJob(item->file_no, item) || !manager_.InPhase(item->file_no, CDownloadManager::JobPhase::kFilter)) {
    return 0;
  }
  if (allowed) {
    // A pass is only remembered when filter_hash is empty, so a file with a hash is checked again
    // at each start.
    if (item->filter_hash.empty()) item->filter_passed = 1;
    StartItemDownload(item);
    return 0;
  }
  manager_.EndDownloadJob(item->file_no, false);
  // OnFilterBlocked marks the row blocked, refreshes the summary and lets the run go on.
  platform::SendMessage(Window(), WM_DOWN_FILTER_BLOCKED, reinterpret_cast<intptr_t>(item), 0);
  return 0;
}

intptr_t CVellicoreDownloaderDlg::OnFilterBlocked(_DOWN_ITEM_INFO* item) {
  if (!item) return 0;
  SetItemStatus(item, STATE_BLOCKED);
  manager_.EndDownloadJob(item->file_no, false);
  RefreshSummary(false, false);
  ContinueRun();
  return 0;
}

void CVellicoreDownloaderDlg::StartItemDownload(_DOWN_ITEM_INFO* item) {
  // Progress counts from the resume point, not from zero.
  item->done = item->start;
  SetItemStatus(item, STATE_TRANSFER);
  manager_.StartDownloadJob(item);
}

intptr_t CVellicoreDownloaderDlg::OnTransferProgress(const _WORKER_STATUS* status, _DOWN_ITEM_INFO* item) {
  if (!item || !status || status->runBytes <= 0) return 0;
  // The monitor writes its copy again once released.
  const _WORKER_STATUS copy = *status;
  platform::ReplyMessage(0);
  const int32_t speed = copy.kind == WORKER_KIND_LIBRARY ? copy.speed * kLibraryKiB : copy.speed;
  item->speed = speed;
  item->done = copy.fileBytes;
  item->run = copy.runBytes;
  UpdateItemRow(item, speed);
  // Bytes there before this run: fileBytes 700 with runBytes 300 gives a base of 400.
  const int64_t base = copy.fileBytes - copy.runBytes;
  if (base > 0) items_.SetJobBaseBytes(item->file_no, base);
  items_.UpdateJobSize(item->file_no, copy.runBytes, base, item->file_size, false, speed);
  RefreshSummary(false, false);
  return 0;
}

intptr_t CVellicoreDownloaderDlg::OnDownloadComplete(_DOWN_ITEM_INFO* item) {
  if (!item) return 0;
  // Done only when the whole file is there: a worker that says so early has failed.
  if (GetFileSizeByPath(platform::Utf16ToUtf8(item->local_path)) != item->file_size) {
    return OnDownloadFailed(item, std::u16string());
  }
  SetItemStatus(item, STATE_COMPLETE);
  item->done = item->file_size;
  const double speed = UpdateItemRow(item, item->speed);
  // Bytes of this run only: done minus the resume point.
  items_.UpdateJobSize(item->file_no, item->done - item->start, item->start, item->file_size, true, speed);
  manager_.EndDownloadJob(item->file_no, false);
  platform::ReplyMessage(0);
  RefreshSummary(false, false);
  // The server is told of the finished file by a JOB_DOWNLOAD_END job.
  if (controller_) {
    auto block = std::make_unique<_TRANSFER_END_INFO>();
    block->board_no = Decimal(item->board_no);
    block->file_no = Decimal(item->file_no);
    controller_->AddJob(JOB_DOWNLOAD_END, std::move(block));
  }
  ContinueRun();
  return 0;
}

intptr_t CVellicoreDownloaderDlg::OnDownloadAlreadyDone(_DOWN_ITEM_INFO* item) {
  if (!item) return 0;
  item->done = item->file_size;
  SetItemStatus(item, STATE_COMPLETE);
  const double speed = UpdateItemRow(item, -1);
  items_.UpdateJobSize(item->file_no, item->done - item->start, item->start, item->file_size, true, speed);
  RefreshSummary(false, false);
  manager_.EndDownloadJob(item->file_no, false);
  platform::ReplyMessage(0);
  ContinueRun();
  return 0;
}

intptr_t CVellicoreDownloaderDlg::OnDownloadFailed(_DOWN_ITEM_INFO* item, const std::u16string& text) {
  // With no item only the notice shows; no job ends and the run is not continued.
  if (!item) {
    if (!text.empty()) ShowNotice(text, 1, kFailureNoticeMs);
    return 0;
  }
  items_.DropJob(item->file_no, true);
  SetItemStatus(item, STATE_FAIL);
  RefreshSummary(false, false);
  if (!text.empty()) ShowNotice(text, 1, kFailureNoticeMs);
  manager_.EndDownloadJob(item->file_no, true);
  platform::ReplyMessage(1);
  ContinueRun();
  return 0;
}

intptr_t CVellicoreDownloaderDlg::OnDownloadStopped(_DOWN_ITEM_INFO* item) {
  if (!item) return 0;
  if (item->status == STATE_COMPLETE) {
    std::fprintf(stderr, "Someting wrong!\n");
    return 0;
  }
  // No stop was asked for: the worker's own error. The row waits for the next run.
  const bool asked = manager_.StopRequested(item->file_no);
  SetItemStatus(item, STATE_STOP);
  items_.DropJob(item->file_no, false);
  manager_.EndDownloadJob(item->file_no, false);
  // The summary is refreshed here only when the transfer state is not 1.
  if (transferring_ != 1) RefreshSummary(false, false);
  platform::ReplyMessage(1);
  // An asked-for stop starts nothing more; otherwise the row is held back and the next waiting
  // file starts.
  if (!asked) {
    item->held_until_next_run = 1;
    ContinueRun();
  }
  return 0;
}

// Ends a job that never reached a worker, marking its row stopped.
void CVellicoreDownloaderDlg::StopUnstartedJob(_DOWN_ITEM_INFO* item) {
  SetItemStatus(item, STATE_STOP);
  items_.DropJob(item->file_no, false);
  manager_.EndDownloadJob(item->file_no, false);
}

intptr_t CVellicoreDownloaderDlg::OnWorkerLost(int64_t key) {
  _DOWN_ITEM_INFO* item = manager_.FindJobItem(key);
  // Only a job in the worker phase has a worker to lose; a key in any other phase is ignored.
  if (item && manager_.InPhase(key, CDownloadManager::JobPhase::kWorker)) OnDownloadFailed(item, std::u16string());
  return 0;
}

void CVellicoreDownloaderDlg::ContinueRun() {
  // Only while a run goes on: after a stop nothing starts and no summary shows.
  if (transferring_ != 1 || closing_) return;
  // Example: with limit_ 3 and 3 jobs running, nothing starts until one ends.
  if (manager_.RunningCount() >= limit_) return;
  if (_DOWN_ITEM_INFO* item = items_.PickNextWaitingItem()) {
    RowsChanged();
    manager_.AddDownloadJob(item);
    return;
  }
  // Nothing left to pick and nothing running: the run ends with transfer state 1 and the summary
  // dialog.
  if (manager_.RunningCount() <= 0) {
    SetTransferState(1, true);
    ShowDownloadSummary();
  }
}
