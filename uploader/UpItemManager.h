// The model of the upload list: it owns the row records, finds the next file to
// upload, tells whether a file is listed already, counts the results of a run and
// keeps the run's figures.
#pragma once

#include <QIcon>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/clients/TransferResults.h"
#include "uploader/UploadItem.h"

class CSkinListCtrl;

// The figures of a run (all bytes): what the progress bar and labels show.
struct UploadRunFigures {
  int64_t totalBytes = 0;    // file sizes of all rows
  int64_t doneBytes = 0;     // of the files finished in this run, and what was stored before
  int64_t currentBytes = 0;  // of the current file in its current transfer
  int32_t percent = 0;
  double speed = 0;  // bytes per second
  QString remainingText = QStringLiteral("00:00:00");
  QString percentText = QStringLiteral("0 %");
};

class CUpItemManager {
 public:
  void SetList(CSkinListCtrl* list) { list_ = list; }
  CSkinListCtrl* List() const { return list_; }

  int RowCount() const;
  _UPLOAD_ITEM* RecordAt(int row) const;
  // The row of `record`; -1 when it has none.
  int RowOf(const _UPLOAD_ITEM* record) const;

  // Takes `record` and adds its row (empty texts) at the end; answers the row.
  int AppendRow(std::unique_ptr<_UPLOAD_ITEM> record, const QIcon& icon);
  // Deletes the row and frees its record.
  void DeleteRow(int row);
  // Frees every record and deletes every row.
  void Clear();

  // The first row from the top waiting or stopped becomes the current one; null when none.
  _UPLOAD_ITEM* NextWaitingItem();
  _UPLOAD_ITEM* Current() const { return current_; }
  int CurrentRow() const { return RowOf(current_); }
  void ClearCurrent() { current_ = nullptr; }

  bool ContainsKey(const std::u16string& key) const;
  ResultCounts CountResults() const;
  // Totals from the rows: all sizes, and the bytes stored so far; answers the total.
  int64_t RecountTotals();

  // The run's figures, changed under Lock() by the progress handlers.
  UploadRunFigures& Figures() { return figures_; }
  std::mutex& Lock() { return lock_; }
  bool Busy() const { return busy_; }
  void SetBusy(bool busy) { busy_ = busy; }

 private:
  CSkinListCtrl* list_ = nullptr;
  _UPLOAD_ITEM* current_ = nullptr;
  std::map<const _UPLOAD_ITEM*, std::unique_ptr<_UPLOAD_ITEM>> records_;
  UploadRunFigures figures_;
  std::mutex lock_;
  bool busy_ = false;
};
