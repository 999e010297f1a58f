// What the dialog's buttons do besides starting and stopping a run: moving and
// deleting rows, opening a file, the download folder or the help page, the two
// end-of-run switches with their captions, the exit confirmation and the tray.
#include <filesystem>

#include "downloader/DownloadMessages.h"
#include "downloader/DownloaderDlg.h"
#include "downloader/MultiDownloadChecker.h"
#include "downloader/OpenTarget.h"
#include "foundation/clients/ClientSettings.h"
#include "platform/Utf.h"
#include "platform/processes/DesktopOpener.h"
#include "skin/BTray.h"
#include "skin/CheckCaption.h"
#include "skin/Label.h"
#include "skin/ListRowMoves.h"
#include "skin/RowStatus.h"
#include "skin/SkinListCtrl.h"

namespace {

// How long the notice refusing an exit during a transfer stays up.
constexpr int kExitNoticeMs = 5000;
// Gap between StopDownloadJob(0) on a tray exit and the shutdown that TIMER_EXIT performs.
constexpr int kExitDelayMs = 1000;

}  // namespace

// Dispatches a skin button by its name. Every click reports as handled, and once Teardown has set
// closing_ every click is ignored. A name not listed here does nothing.
bool CVellicoreDownloaderDlg::OnSkinButtonClicked(const QString& name) {
  if (closing_) return true;
  if (name == QLatin1String("BTN_DOWNLOAD")) {
    if (!checker_) return true;
    // A run first resets the run state and frees held rows in the item manager, and only then
    // starts the checker.
    items_.BeginRun();
    items_.ReleaseHeldRows();
    checker_->Start(0);
  } else if (name == QLatin1String("BTN_STOP")) {
    StopAllDownloads();
  } else if (name == QLatin1String("BTN_EXIT") || name == QLatin1String("BTN_CLOSE")) {
    ConfirmExit();
  } else if (name == QLatin1String("BTN_BLIND")) {
    if (tray_) tray_->MinimizeToTray();
  } else if (name == QLatin1String("BTN_MIN")) {
    showMinimized();
  } else if (name == QLatin1String("BTN_SOLUTION")) {
    OpenWebPage(HelpPageUrl(webSiteHost_));
  } else if (name == QLatin1String("BTN_FOLDER_OPEN")) {
    // Only a folder: the setting is a path the opener would otherwise run as it is.
    std::error_code error;
    if (std::filesystem::is_directory(settings_.rPathBasic, error)) platform::OpenWithDesktop(settings_.rPathBasic);
  } else if (name == QLatin1String("BTN_SETUP")) {
    OpenSettings();
  } else if (name == QLatin1String("BTN_PLAY")) {
    OpenSelectedFile();
  } else if (name == QLatin1String("CHK_CLOSE")) {
    SetCloseWhenDone(GetSkinButtonCheck(name));
  } else if (name == QLatin1String("CHK_PC_CLOSE")) {
    SetShutdownWhenDone(GetSkinButtonCheck(name));
  } else if (name == QLatin1String("BTN_TOP")) {
    MoveSelectedRows(RowMove::kTop);
  } else if (name == QLatin1String("BTN_UP")) {
    MoveSelectedRows(RowMove::kUp);
  } else if (name == QLatin1String("BTN_DOWN")) {
    MoveSelectedRows(RowMove::kDown);
  } else if (name == QLatin1String("BTN_BOTTOM")) {
    MoveSelectedRows(RowMove::kBottom);
  } else if (name == QLatin1String("BTN_SELECT_DEL")) {
    // 6 and 7 are the only kinds DeleteRows acts on: the selected rows, and the finished rows.
    DeleteRows(6);
  } else if (name == QLatin1String("BTN_FINISH_DEL")) {
    DeleteRows(7);
  }
  return true;
}

void CVellicoreDownloaderDlg::MoveSelectedRows(RowMove kind) { MoveSelectedListRows(*list_, kind); }

// Kind 6 deletes the lowest selected row, then reads the selection again, because row numbers
// shift after each deletion. For example, with rows 2 and 5 selected, row 2 goes first and the
// other row is then found at 4. The loop stops on an empty selection, an active row or a failed
// delete. Any other kind only refreshes the summary.
void CVellicoreDownloaderDlg::DeleteRows(int kind) {
  if (kind == 6) {
    for (;;) {
      const QModelIndexList selected = list_->selectionModel()->selectedRows();
      if (selected.isEmpty()) break;
      int first = selected.front().row();
      for (const QModelIndex& index : selected) first = std::min(first, index.row());
      // A row whose job is registered (running or picked) ends the deletion: its
      // record is still in use by the job.
      const _DOWN_ITEM_INFO* item = items_.Item(first);
      if (item && (item->status == STATE_TRANSFER || item->status == STATE_PICKED)) break;
      if (!items_.DeleteRow(first)) break;
    }
  } else if (kind == 7) {
    items_.RemoveCompleted();
  }
  // Both modes end by recounting and resetting the summary figures.
  RefreshSummary(true, true);
}

void CVellicoreDownloaderDlg::OpenSelectedFile() {
  const QModelIndexList selected = list_->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  // With several rows selected, only the lowest one is opened.
  int first = selected.front().row();
  for (const QModelIndex& index : selected) first = std::min(first, index.row());
  const _DOWN_ITEM_INFO* item = items_.Item(first);
  if (!item || item->local_path.empty()) return;
  platform::OpenWithDesktop(SafeOpenTarget(platform::Utf16ToUtf8(item->local_path)));
}

void CVellicoreDownloaderDlg::OpenWebPage(const std::optional<std::string>& url) {
  // A page that cannot be opened is not reported.
  if (url) platform::OpenWithDesktop(*url);
}

void CVellicoreDownloaderDlg::SetCloseWhenDone(bool on) {
  // ShowCheckCaption updates the check button, caption 1016 and closeLabelOn_ together. The choice
  // is then saved as 1 or 0, so InitStatusLabels restores it on the next start.
  ShowCheckCaption(*this, QStringLiteral("CHK_CLOSE"), LabelAt(1016), closeLabelOn_, on);
  settings_.rDownEndAutoClose = on ? 1 : 0;
  settings_.SaveSettings();
}

void CVellicoreDownloaderDlg::SetShutdownWhenDone(bool on) {
  // Not saved: every start begins with it off.
  ShowCheckCaption(*this, QStringLiteral("CHK_PC_CLOSE"), LabelAt(1017), shutdownLabelOn_, on);
  shutdownWhenDone_ = on;
}

// A caption click toggles from the remembered caption state, so the caption and its check button
// stay in step. For example, closeLabelOn_ false leads to SetCloseWhenDone(true).
void CVellicoreDownloaderDlg::OnCheckLabelClicked(int control) {
  if (control == 1016) SetCloseWhenDone(!closeLabelOn_);
  if (control == 1017) SetShutdownWhenDone(!shutdownLabelOn_);
}

void CVellicoreDownloaderDlg::ConfirmExit() {
  // While a run is active the exit is refused with a timed notice and the window goes to the tray.
  // Otherwise a modal question with a Cancel button decides, and only kDialogOk shuts down.
  if (transferring_ == 1) {
    ShowNotice(u"전송이 완료되지 않은 파일이 있을 경우\r\n\r\n 프로그램이 종료되지 않습니다.", 1, kExitNoticeMs);
    if (tray_ && !closing_) tray_->MinimizeToTray();
    return;
  }
  if (ShowNotice(u"프로그램을 종료하시겠습니까?", 1, 0, true) == kDialogOk) ShutdownDownloader();
}

void CVellicoreDownloaderDlg::OnTrayOpen() {
  if (tray_) tray_->RestoreFromTray();
}

// During a transfer, a tray exit shuts down at once. When idle, it calls StopDownloadJob(0) and
// leaves the shutdown to TIMER_EXIT one second later.
void CVellicoreDownloaderDlg::OnTrayExit() {
  if (transferring_ == 1) {
    ShutdownDownloader();
    return;
  }
  manager_.StopDownloadJob(0);
  SetTimer(TIMER_EXIT, kExitDelayMs);
}
