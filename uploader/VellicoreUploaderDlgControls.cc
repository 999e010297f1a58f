// The upload dialog's controls: what each button does, the two end-of-run checks,
// moving and deleting rows, the tray, and the figures of the current file and the run.
#include <QItemSelectionModel>

#include "foundation/SystemHelpers.h"
#include "platform/TickCount.h"
#include "platform/processes/DesktopOpener.h"
#include "skin/BTray.h"
#include "skin/CheckCaption.h"
#include "skin/ListRowMoves.h"
#include "uploader/UploadFigures.h"
#include "uploader/VellicoreUploaderDlg.h"

namespace {

// Wraps UTF-16 text for the Qt labels and list cells.
QString Qt16(const std::u16string& text) { return QString::fromStdU16String(text); }

}  // namespace

// Every name returns true, including names that match no branch.
bool CVellicoreUploaderDlg::OnSkinButtonClicked(const QString& name) {
  if (name == QLatin1String("BTN_EXIT") || name == QLatin1String("BTN_CLOSE")) {
    // The title bar's exit and the Close button both ask through ConfirmExit.
    ConfirmExit();
  } else if (name == QLatin1String("BTN_BLIND")) {
    if (tray_) tray_->MinimizeToTray();
  } else if (name == QLatin1String("BTN_MIN")) {
    showMinimized();
  } else if (name == QLatin1String("BTN_UPLOAD")) {
    StartNextUpload();
  } else if (name == QLatin1String("BTN_STOP")) {
    StopUpload();
  } else if (name == QLatin1String("BTN_TOP")) {
    MoveSelectedRows(RowMove::kTop);
  } else if (name == QLatin1String("BTN_UP")) {
    MoveSelectedRows(RowMove::kUp);
  } else if (name == QLatin1String("BTN_BOTTOM")) {
    MoveSelectedRows(RowMove::kBottom);
  } else if (name == QLatin1String("BTN_DOWN")) {
    MoveSelectedRows(RowMove::kDown);
  } else if (name == QLatin1String("BTN_SELECT_DEL")) {
    // Kind 6 deletes the selected rows and kind 7 deletes the completed rows.
    DeleteRows(6);
  } else if (name == QLatin1String("BTN_FINISH_DEL")) {
    DeleteRows(7);
  } else if (name == QLatin1String("BTN_SOLUTION")) {
    // A help page that cannot be opened is not reported.
    if (const auto url = HelpPageUrl(clientSettings_.webSiteHost)) platform::OpenWithDesktop(*url);
  } else if (name == QLatin1String("CHK_CLOSE")) {
    // The check's state is read after the click toggled it.
    SetCloseWhenDone(GetSkinButtonCheck(name));
  } else if (name == QLatin1String("CHK_PC_CLOSE")) {
    SetShutdownWhenDone(GetSkinButtonCheck(name));
  }
  return true;
}

void CVellicoreUploaderDlg::ConfirmExit() {
  // While a run goes on, the notice closes itself after noticeMs with no cancel, and the window
  // goes to the tray instead of exiting.
  if (running_) {
    env_.popups->Notice(this, QStringLiteral("전송이 완료되지 않은 파일이 있을 경우\r\n\r\n 프로그램이 종료되지 않습니다."), 1,
                        env_.timings.noticeMs, false);
    if (tray_) tray_->MinimizeToTray();
    return;
  }
  bool filesLeft = false;
  for (int row = 0; row < items_.RowCount(); ++row) {
    const _UPLOAD_ITEM* record = items_.RecordAt(row);
    // Only waiting or stopped rows count as files left; rows in other states exit without asking.
    if (record && (record->status == STATE_WAIT || record->status == STATE_STOP)) filesLeft = true;
  }
  if (filesLeft &&
      env_.popups->Notice(this, QStringLiteral("프로그램을 종료하시겠습니까?"), 1, 0, true) != kDialogOk) {
    return;
  }
  Exit();
}

void CVellicoreUploaderDlg::SetCloseWhenDone(bool on) {
  ShowCheckCaption(*this, QStringLiteral("CHK_CLOSE"), Label(1007), closeLabelOn_, on);
  // Written at once, so the choice carries over to the next start.
  settings_.rUpEndAutoClose = on ? 1 : 0;
  settings_.SaveSettings();
}

void CVellicoreUploaderDlg::SetShutdownWhenDone(bool on) {
  // Not saved: every start begins with it off.
  ShowCheckCaption(*this, QStringLiteral("CHK_PC_CLOSE"), Label(1008), shutdownLabelOn_, on);
  shutdownWhenDone_ = on;
}

void CVellicoreUploaderDlg::OnCheckLabelClicked(int labelId) {
  // A label click toggles from the state last shown and takes the same path as the check button.
  if (labelId == 1007) SetCloseWhenDone(!closeLabelOn_);
  if (labelId == 1008) SetShutdownWhenDone(!shutdownLabelOn_);
}

void CVellicoreUploaderDlg::MoveSelectedRows(RowMove kind) { MoveSelectedListRows(list_, kind); }

void CVellicoreUploaderDlg::DeleteRows(int kind) {
  if (kind == 6) {
    // Each pass deletes the lowest selected row and reads the selection again, since the rows
    // renumber after a delete; a transferring row stops the loop. With rows 2 and 5 selected and
    // row 2 transferring, nothing is deleted.
    for (;;) {
      const QModelIndexList rows = list_.selectionModel()->selectedRows();
      if (rows.isEmpty()) break;
      int first = rows.front().row();
      for (const QModelIndex& index : rows) first = std::min(first, index.row());
      const _UPLOAD_ITEM* record = items_.RecordAt(first);
      if (!record || record->status == STATE_TRANSFER) break;
      items_.DeleteRow(first);
    }
  } else if (kind == 7) {
    // Walks backwards, so a delete never shifts a row not yet visited.
    for (int row = items_.RowCount() - 1; row >= 0; --row) {
      const _UPLOAD_ITEM* record = items_.RecordAt(row);
      if (record && record->status == STATE_COMPLETE) items_.DeleteRow(row);
    }
  }
  // Totals are recounted and the figures reset after either kind, even when nothing was deleted.
  UpdateFigures(true, true);
}

void CVellicoreUploaderDlg::OnTrayOpen() {
  if (tray_) tray_->RestoreFromTray();
}

void CVellicoreUploaderDlg::OnTrayExit() {
  // Not running: stop, then exit through TIMER_EXIT after exitMs.
  if (running_) {
    Exit();  // it stops the transfer itself
    return;
  }
  StopUpload();
  SetTimer(TIMER_EXIT, env_.timings.exitMs);
}

void CVellicoreUploaderDlg::RepaintList() { list_.viewport()->update(); }

void CVellicoreUploaderDlg::ScrollToCurrent() {
  const int row = items_.CurrentRow();
  // Rows 0 to 3 never scroll. With 20 rows, row 10 is centred, while row 17 has only 3 rows after
  // it and scrolls to the bottom.
  if (row <= 3) return;
  if (items_.RowCount() - row > 4) {
    list_.scrollTo(list_.model()->index(row, 0), QAbstractItemView::PositionAtCenter);
  } else {
    list_.scrollToBottom();
  }
}

double CVellicoreUploaderDlg::UpdateItemRow(_UPLOAD_ITEM& record, int row) {
  // Unsigned subtraction still gives the right elapsed time when the tick count wraps.
  const uint32_t elapsed = platform::TickCount() - transferStartTick_;
  // Bytes of this transfer only: resumed at 400 and now at 1000 gives 600, which sets the speed.
  const int64_t bytes = record.position - record.startOffset;
  const double speed = TransferSpeed(bytes, elapsed);
  list_.SetItemText(row, 2, Qt16(FormatShellByteSize(bytes) + u"/" + FormatShellByteSize(record.file_size)));
  // The percent uses the whole position, so the part sent before a resume counts.
  list_.SetItemText(row, 3, QString::number(PercentOf(record.position, record.file_size)));
  RepaintList();
  return speed;
}

void CVellicoreUploaderDlg::UpdateProgress(double speed, int64_t bytes, bool finished) {
  // The figures are shared through the row store's lock; SetBusy marks the update while it lasts.
  std::lock_guard<std::mutex> guard(items_.Lock());
  items_.SetBusy(true);
  UploadRunFigures& figures = items_.Figures();
  figures.currentBytes = bytes;
  if (finished) {
    // A finished file's bytes move into doneBytes and current goes to 0, so they are not counted
    // twice.
    figures.doneBytes += bytes;
    figures.currentBytes = 0;
  }
  figures.speed = speed;
  UpdatePercent();
  UpdateRunRemainingTime();
  items_.SetBusy(false);
}

void CVellicoreUploaderDlg::UpdatePercent() {
  UploadRunFigures& figures = items_.Figures();
  // The run's percent is done plus current over the run's total.
  figures.percent = PercentOf(figures.doneBytes + figures.currentBytes, figures.totalBytes);
  figures.percentText = QStringLiteral("%1 %").arg(figures.percent);
}

void CVellicoreUploaderDlg::UpdateRunRemainingTime() {
  UploadRunFigures& figures = items_.Figures();
  // When RemainingTimeText gives nothing, the previous text stays.
  if (const auto text = RemainingTimeText(figures.totalBytes, figures.doneBytes + figures.currentBytes, figures.speed)) {
    figures.remainingText = *text;
  }
}

void CVellicoreUploaderDlg::UpdateFigures(bool recount, bool reset) {
  // Recounted when the rows changed, as after a delete.
  if (recount) items_.RecountTotals();
  UploadRunFigures& figures = items_.Figures();
  if (reset) {
    figures.remainingText = QStringLiteral("00:00:00");
    figures.percent = 0;
  }
  std::u16string number, unit;
  FormatByteSize(number, unit, figures.speed);
  Label(1011).SetText(figures.remainingText);
  Label(1013).SetText(QStringLiteral("%1 %2").arg(Qt16(number), Qt16(unit)));
  Label(1002).SetText(QString::number(items_.CurrentRow() + 1));
  Label(1004).SetText(QString::number(items_.RowCount()));
  // Only FormatByteSize's returned text is used; its number and unit outputs are discarded.
  std::u16string ignoredNumber, ignoredUnit;
  const QString done = Qt16(FormatByteSize(ignoredNumber, ignoredUnit, double(figures.doneBytes + figures.currentBytes)));
  const QString total = Qt16(FormatByteSize(ignoredNumber, ignoredUnit, double(figures.totalBytes)));
  // Shows "done / total ( p% )" on the bar.
  progress_.SetPos(figures.percent, QStringLiteral("%1 / %2 ( %3% )").arg(done, total).arg(figures.percent));
}

void CVellicoreUploaderDlg::ResetFigures() {
  // 1006 and 1009 stay hidden but are reset too.
  for (int id : {1002, 1004, 1006, 1009}) Label(id).SetText(QStringLiteral("0"));
  Label(1011).SetText(QStringLiteral("00:00:00"));
  progress_.SetPos(0, QStringLiteral("0"));
}
