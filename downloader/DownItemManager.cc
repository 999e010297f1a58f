/*
 * Keeps the list control's rows, a case-folded count of duplicate keys and the byte figures in
 * step with each other. AppendRow, DeleteRow and SetStatus are the places that change rows, and
 * each one updates keys_ and rowsNotWaiting_ as it goes. UpdateJobSize, DropJob and BeginRun move
 * bytes between three places: running_, baseBytes_ and counted_. Each UpdateJobSize call then
 * recomputes the speed, the percent text and the remaining-time text from these three.
 */
#include "downloader/DownItemManager.h"

#include <algorithm>
#include <cstdio>

#include "skin/RowStatus.h"
#include "skin/SkinListCtrl.h"

namespace {

// The hours field is capped so that "%02d" stays two digits wide.
constexpr int kMaxHours = 99;

// This widens each char on its own, so it is only correct for the ASCII text that snprintf
// produces here.
std::u16string Ascii(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

// A record counts as in use while it is transferring or picked, or while a filter check of it is
// outstanding; DeleteRow refuses such rows.
bool InUse(const _DOWN_ITEM_INFO& item) {
  return item.status == STATE_TRANSFER || item.status == STATE_PICKED || item.filter_pending > 0;
}

}  // namespace

CDownItemManager::~CDownItemManager() = default;

int CDownItemManager::RowCount() const { return list_ ? list_->GetItemCount() : 0; }

_DOWN_ITEM_INFO* CDownItemManager::Item(int row) const {
  return list_ ? static_cast<_DOWN_ITEM_INFO*>(list_->GetItemData(row)) : nullptr;
}

// Only ASCII A–Z are folded, so "ÄB" becomes "Äb" and other letters are compared exactly.
std::u16string CDownItemManager::FoldKey(const std::u16string& key) {
  std::u16string folded = key;
  for (char16_t& c : folded) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return folded;
}

bool CDownItemManager::Waits(int32_t status) { return status == STATE_WAIT || status == STATE_STOP; }

void CDownItemManager::SetStatus(_DOWN_ITEM_INFO* item, int32_t status) {
  // The count moves by the change in "not waiting". For example, WAIT→TRANSFER gives 0+1 = +1,
  // TRANSFER→STOP gives −1+0 = −1, and TRANSFER→PICKED gives −1+1 = 0.
  rowsNotWaiting_ += (Waits(item->status) ? 0 : -1) + (Waits(status) ? 0 : 1);
  item->status = status;
}

bool CDownItemManager::IsDuplicateKey(const std::u16string& key) const { return keys_.count(FoldKey(key)) != 0; }

void CDownItemManager::ForgetKey(const _DOWN_ITEM_INFO& item) {
  const auto found = keys_.find(FoldKey(item.key));
  // The entry is erased when its count reaches zero, so IsDuplicateKey turns false once the last
  // row with that key goes.
  if (found != keys_.end() && --found->second <= 0) keys_.erase(found);
}

int CDownItemManager::AppendRow(_DOWN_ITEM_INFO* item) {
  // New rows always go at the end, with the file name as the row text.
  const int row = list_->InsertItem(list_->GetItemCount(), QString::fromStdU16String(item->file_name));
  list_->SetItemData(row, item);
  ++keys_[FoldKey(item->key)];
  total_ += item->file_size;
  if (!Waits(item->status)) ++rowsNotWaiting_;
  return row;
}

bool CDownItemManager::DeleteRow(int row) {
  _DOWN_ITEM_INFO* item = Item(row);
  // An in-use row is refused before anything has changed; a row with no record is still deleted.
  if (item && InUse(*item)) return false;
  list_->DeleteItem(row);
  if (item) {
    ForgetKey(*item);
    if (!Waits(item->status)) --rowsNotWaiting_;
    delete item;
  }
  return true;
}

_DOWN_ITEM_INFO* CDownItemManager::PickNextWaitingItem() {
  const int rows = RowCount();
  for (int row = 0; row < rows; ++row) {
    _DOWN_ITEM_INFO* item = Item(row);
    // Held rows are skipped until ReleaseHeldRows clears the flag.
    if (!item || item->held_until_next_run) continue;
    if (item->status == STATE_WAIT || item->status == STATE_STOP) {
      // The row index is only noted here. RemoveCompleted renumbers the rows after it deletes
      // some.
      item->row_index = row;
      SetStatus(item, STATE_PICKED);
      return item;
    }
  }
  return nullptr;
}

void CDownItemManager::ReleaseHeldRows() {
  const int rows = RowCount();
  for (int row = 0; row < rows; ++row) {
    if (_DOWN_ITEM_INFO* item = Item(row)) item->held_until_next_run = 0;
  }
}

int64_t CDownItemManager::RecountTotals() {
  // completed_ sums done only over complete rows, while counted_ sums done over every row.
  total_ = completed_ = counted_ = 0;
  const int rows = RowCount();
  for (int row = 0; row < rows; ++row) {
    const _DOWN_ITEM_INFO* item = Item(row);
    if (!item) continue;
    total_ += item->file_size;
    if (item->status == STATE_COMPLETE) completed_ += item->done;
    counted_ += item->done;
  }
  return total_;
}

void CDownItemManager::ClearAll() {
  const int rows = RowCount();
  // The records are freed before the rows go, because Item reads them through the list.
  for (int row = 0; row < rows; ++row) delete Item(row);
  if (list_) list_->DeleteAllItems();
  keys_.clear();
  rowsNotWaiting_ = 0;
}

void CDownItemManager::RemoveCompleted() {
  // The loop walks from the bottom, so deleting a row never shifts a row that has not been visited
  // yet.
  for (int row = RowCount() - 1; row >= 0; --row) {
    const _DOWN_ITEM_INFO* item = Item(row);
    if (item && item->status == STATE_COMPLETE) DeleteRow(row);
  }
  // The bytes of the removed complete rows leave counted_ along with them.
  counted_ -= completed_;
  completed_ = 0;
  const int rows = RowCount();
  for (int row = 0; row < rows; ++row) {
    if (_DOWN_ITEM_INFO* item = Item(row)) item->row_index = row;
  }
}

int CDownItemManager::CountRowsNotWaiting() const {
  int count = 0;
  const int rows = RowCount();
  for (int row = 0; row < rows; ++row) {
    const _DOWN_ITEM_INFO* item = Item(row);
    if (item && !Waits(item->status)) ++count;
  }
  return count;
}

void CDownItemManager::BeginRun() {
  // Only finished files stay counted. Bytes of earlier failed runs drop out, and stopped jobs get
  // new base bytes.
  counted_ = completed_;
  baseBytes_.clear();
}

void CDownItemManager::UpdateJobSize(int64_t fileNo, int64_t run, int64_t start, int64_t fileSize, bool finished,
                                     double speed) {
  // The job's entry is replaced on every call. speed_ becomes the sum of the speeds of all running
  // jobs; the byte sum is discarded.
  running_[fileNo] = {run, start, fileSize, speed};
  int64_t bytes = 0;
  SumRunningJobs(bytes, speed_);
  // A finished job's full size moves into completed_ and counted_. Its running entry and base are
  // dropped so it is not counted twice.
  if (finished) {
    completed_ += fileSize;
    counted_ += fileSize;
    running_.erase(fileNo);
    baseBytes_.erase(fileNo);
  }
  UpdatePercentText();
  UpdateRemainingTimeText();
}

void CDownItemManager::DropJob(int64_t fileNo, bool failed) {
  int64_t run = 0;
  // A job that is not found contributes 0 run bytes and 0 base.
  if (const auto found = running_.find(fileNo); found != running_.end()) run = found->second.run;
  int64_t base = 0;
  if (const auto found = baseBytes_.find(fileNo); found != baseBytes_.end()) base = found->second;
  // With base 100 and run 50, a failed job adds 150 to counted_, and a stopped job keeps 150 as
  // its base.
  if (failed) {
    counted_ += base + run;
    baseBytes_.erase(fileNo);
  } else {
    baseBytes_[fileNo] = base + run;
  }
  running_.erase(fileNo);
}

void CDownItemManager::SumRunningJobs(int64_t& bytes, double& speed) const {
  bytes = 0;
  speed = 0;
  for (const auto& [fileNo, size] : running_) {
    // A run is capped at what remains after its start. For size 1000, start 400 and run 700, it
    // counts 600.
    bytes += std::min(size.run, size.file_size - size.start);
    speed += size.speed;
  }
}

int64_t CDownItemManager::TransferredBytes() const {
  int64_t base = 0;
  for (const auto& [fileNo, bytes] : baseBytes_) base += bytes;
  int64_t running = 0;
  double speed = 0;
  SumRunningJobs(running, speed);
  return counted_ + base + running;
}

void CDownItemManager::UpdatePercentText() {
  const int64_t transferred = TransferredBytes();
  // The percent truncates, so 333 of 1000 gives 33. It is 0 unless both transferred and total are
  // positive.
  percent_ = transferred > 0 && total_ > 0 ? static_cast<int32_t>(double(transferred) * 100.0 / double(total_)) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%d %%", percent_);
  percentText_ = Ascii(text);
}

void CDownItemManager::UpdateRemainingTimeText() {
  // With no speed yet, the last remaining-time text stays.
  if (speed_ <= 0) return;
  // For example, 3725 seconds shows as 01:02:05. Beyond 99 hours only the hour field is clamped.
  int64_t seconds = static_cast<int64_t>(double(total_ - TransferredBytes()) / speed_);
  if (seconds < 0) seconds = 0;
  const int64_t hours = std::min<int64_t>(seconds / 3600, kMaxHours);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(hours), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60));
  remainingTime_ = Ascii(text);
}

void CDownItemManager::ResetFigures() {
  remainingTime_ = u"00:00:00";
  percent_ = 0;
}
