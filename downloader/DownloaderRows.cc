// The rows' texts and the summary figures of the dialog.
#include <QFileIconProvider>
#include <QIcon>
#include <QMimeDatabase>
#include <map>

#include "downloader/DownloadSystemHelpers.h"
#include "downloader/DownloaderDlg.h"
#include "foundation/SystemHelpers.h"
#include "skin/Label.h"
#include "skin/SkinListCtrl.h"
#include "skin/SkinProgressEx.h"

namespace {

// The desktop's icon of a file type, by the name's extension; looked up once per type.
// Without an icon theme (no desktop session) every file gets the plain file icon.
QIcon FileTypeIcon(const std::u16string& fileName) {
  // One icon per lowercase extension for the life of the process; a name without a dot uses the
  // empty extension.
  static std::map<QString, QIcon> cache;
  const QString name = QString::fromStdU16String(fileName);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
  const auto found = cache.find(extension);
  if (found != cache.end()) return found->second;
  // Matched on a made-up name by extension only, so the file is never read: "Movie.MKV" is looked
  // up as "a.mkv".
  const QMimeType type =
      QMimeDatabase().mimeTypeForFile(QStringLiteral("a.") + extension, QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
  if (icon.isNull()) icon = QFileIconProvider().icon(QFileIconProvider::File);
  cache.emplace(extension, icon);
  return icon;
}

// Downloaded and total size, each in shell byte format, joined by a slash.
QString SizeColumnText(int64_t done, int64_t size) {
  return QString::fromStdU16String(FormatShellByteSize(done) + u"/" + FormatShellByteSize(size));
}

}  // namespace

void CVellicoreDownloaderDlg::InsertItemRow(_DOWN_ITEM_INFO* item) {
  const int row = items_.AppendRow(item);
  item->row_index = row;
  list_->SetItemIcon(row, FileTypeIcon(item->file_name));
  list_->SetItemText(row, 1, QString::fromStdU16String(item->file_name));
  // A new row shows 0 of the file's size and 0 percent.
  list_->SetItemText(row, 2, SizeColumnText(0, item->file_size));
  list_->SetItemText(row, 3, QStringLiteral("0"));
  if (transferring_ == 0) items_.UpdatePercentText();
  RefreshSummary(false, false);
}

int CVellicoreDownloaderDlg::RowOf(const _DOWN_ITEM_INFO* item) const {
  // The noted index, unless rows moved since it was noted.
  if (item->row_index >= 0 && items_.Item(item->row_index) == item) return item->row_index;
  for (int row = 0; row < items_.RowCount(); ++row) {
    if (items_.Item(row) == item) return row;
  }
  return -1;
}

double CVellicoreDownloaderDlg::UpdateItemRow(_DOWN_ITEM_INFO* item, double speed) {
  const bool started = item->done > 0 && item->file_size > 0;
  // Truncated percent: 999 of 1000 bytes shows 99, and an empty or unstarted file shows 0.
  item->percent = started ? static_cast<int32_t>(double(item->done) * 100.0 / double(item->file_size)) : 0;
  item->remaining_time = FormatRemainingTime(speed, item->file_size, item->done);
  const int row = RowOf(item);
  if (row >= 0) {
    item->row_index = row;
    list_->SetItemText(row, 2, SizeColumnText(item->done, item->file_size));
    list_->SetItemText(row, 3, QString::number(item->percent));
  }
  // The speed is returned unchanged, for the callers' size update.
  return speed;
}

void CVellicoreDownloaderDlg::RowsChanged() { list_->viewport()->update(); }

void CVellicoreDownloaderDlg::SetItemStatus(_DOWN_ITEM_INFO* item, int32_t status) {
  items_.SetStatus(item, status);
  list_->viewport()->update();
}

void CVellicoreDownloaderDlg::RefreshSummary(bool recount, bool reset) {
  // recount redoes the totals and reset clears the figures before the labels are written.
  if (recount) items_.RecountTotals();
  if (reset) items_.ResetFigures();
  LabelAt(1004).SetText(QString::number(items_.RowCount()));
  LabelAt(1002).SetText(QString::number(items_.RowsNotWaiting()));
  LabelAt(1006).SetText(QString::fromStdU16String(FormatSizeText(items_.Speed())));
  LabelAt(1011).SetText(QString::fromStdU16String(items_.RemainingTimeText()));
  std::u16string number;
  std::u16string unit;
  // number and unit are overwritten by the second call; only the returned texts are used.
  const std::u16string done = FormatByteSize(number, unit, double(items_.TransferredBytes()));
  const std::u16string total = FormatByteSize(number, unit, double(items_.Total()));
  progress_->SetPos(items_.Percent(), QStringLiteral("%1 / %2 ( %3% )")
                                          .arg(QString::fromStdU16String(done), QString::fromStdU16String(total))
                                          .arg(items_.Percent()));
}
