// The download list's model: the rows' records (read through the list control,
// whose rows own them), the duplicate keys of the listed files, and the byte
// bookkeeping from which the overall progress, speed and remaining time come.
//
// Transferred bytes = counted (finished and failed runs) + base bytes (what was on
// disk before each job's current run, and what stopped runs left) + the running
// jobs' bytes. Everything here runs on the dialog's thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "downloader/DownloadItem.h"

class CSkinListCtrl;

class CDownItemManager {
 public:
  struct _CURRENT_DOWN_SIZE_INFO {
    int64_t run = 0;
    int64_t start = 0;
    int64_t file_size = 0;
    double speed = 0;
  };

  explicit CDownItemManager(CSkinListCtrl* list = nullptr) : list_(list) {}
  ~CDownItemManager();
  CDownItemManager(const CDownItemManager&) = delete;
  CDownItemManager& operator=(const CDownItemManager&) = delete;

  void SetList(CSkinListCtrl* list) { list_ = list; }
  CSkinListCtrl* List() const { return list_; }

  int RowCount() const;
  _DOWN_ITEM_INFO* Item(int row) const;

  // Whether a listed file has this duplicate key (compared without case).
  bool IsDuplicateKey(const std::u16string& key) const;
  // Appends a row for `item`, which the row then owns; adds its size to the total.
  // Returns the row.
  int AppendRow(_DOWN_ITEM_INFO* item);
  // Frees the row's record and deletes the row. False for a row whose record is
  // still in use (its job is registered or a filter check of it is outstanding).
  bool DeleteRow(int row);

  // The first row from the top that is waiting or stopped (and not held until the
  // next run); it becomes picked and its row index is noted. Null when none.
  _DOWN_ITEM_INFO* PickNextWaitingItem();
  // Lets the rows held by a worker's error be picked again (a new run begins).
  void ReleaseHeldRows();
  int64_t RecountTotals();
  // Frees every row's record and deletes every row.
  void ClearAll();
  // Deletes the complete rows; their bytes leave the counts.
  void RemoveCompleted();
  // Changes a listed row's status, keeping the count of rows not waiting.
  void SetStatus(_DOWN_ITEM_INFO* item, int32_t status);
  // Rows whose status is neither waiting nor stopped, counted afresh.
  int CountRowsNotWaiting() const;

  void SetJobBaseBytes(int64_t fileNo, int64_t bytes) { baseBytes_[fileNo] = bytes; }
  // A start click: what finished before counts, stopped runs are measured afresh.
  void BeginRun();
  void UpdateJobSize(int64_t fileNo, int64_t run, int64_t start, int64_t fileSize, bool finished, double speed);
  // A job ended without completing: a failed one's bytes stay counted, a stopped
  // one's stay as its base for the restart.
  void DropJob(int64_t fileNo, bool failed);
  void ClearRunningSizes() { running_.clear(); }

  void UpdatePercentText();
  void UpdateRemainingTimeText();
  void SumRunningJobs(int64_t& bytes, double& speed) const;
  int64_t TransferredBytes() const;
  // The summary's reset: percent 0, remaining time "00:00:00".
  void ResetFigures();

  int64_t Total() const { return total_; }
  int64_t Completed() const { return completed_; }
  int64_t Counted() const { return counted_; }
  int32_t Percent() const { return percent_; }
  double Speed() const { return speed_; }
  const std::u16string& RemainingTimeText() const { return remainingTime_; }
  const std::u16string& PercentText() const { return percentText_; }
  // Kept up to date by every change of a row's status.
  int32_t RowsNotWaiting() const { return rowsNotWaiting_; }

 private:
  static std::u16string FoldKey(const std::u16string& key);
  static bool Waits(int32_t status);
  void ForgetKey(const _DOWN_ITEM_INFO& item);

  CSkinListCtrl* list_;
  int64_t total_ = 0;
  int64_t completed_ = 0;
  int64_t counted_ = 0;
  int32_t percent_ = 0;
  double speed_ = 0;
  std::u16string remainingTime_ = u"00:00:00";
  std::u16string percentText_ = u"0 %";
  std::map<int64_t, int64_t> baseBytes_;
  std::map<int64_t, _CURRENT_DOWN_SIZE_INFO> running_;
  int32_t rowsNotWaiting_ = 0;
  // Case-folded duplicate key -> rows holding it; keeps the check constant-time.
  std::unordered_map<std::u16string, int> keys_;
};
