/*
 * Keeps the upload list's rows and their records in step. Each row's item data is a raw pointer to
 * a record that records_ owns, keyed by that same address, so a row and its record are added and
 * freed together. Every lookup walks the rows from the top, so it follows the list's order, not
 * the map's.
 */
#include "uploader/UpItemManager.h"

#include "skin/SkinListCtrl.h"

int CUpItemManager::RowCount() const { return list_ ? list_->GetItemCount() : 0; }

_UPLOAD_ITEM* CUpItemManager::RecordAt(int row) const {
  return list_ ? static_cast<_UPLOAD_ITEM*>(list_->GetItemData(row)) : nullptr;
}

int CUpItemManager::RowOf(const _UPLOAD_ITEM* record) const {
  if (!record) return -1;
  for (int row = 0; row < RowCount(); ++row) {
    if (RecordAt(row) == record) return row;
  }
  return -1;
}

int CUpItemManager::AppendRow(std::unique_ptr<_UPLOAD_ITEM> record, const QIcon& icon) {
  if (!list_) return -1;
  const int row = list_->InsertItem(list_->GetItemCount(), QString(), icon);
  list_->SetItemData(row, record.get());
  // The key is read before the move leaves record empty.
  const _UPLOAD_ITEM* key = record.get();
  records_.emplace(key, std::move(record));
  return row;
}

void CUpItemManager::DeleteRow(int row) {
  _UPLOAD_ITEM* record = RecordAt(row);
  if (!record) return;
  // Cleared before the record is freed, so Current() never points at freed memory.
  if (record == current_) current_ = nullptr;
  list_->DeleteItem(row);
  records_.erase(record);
}

void CUpItemManager::Clear() {
  current_ = nullptr;
  if (list_) list_->DeleteAllItems();
  records_.clear();
}

_UPLOAD_ITEM* CUpItemManager::NextWaitingItem() {
  for (int row = 0; row < RowCount(); ++row) {
    _UPLOAD_ITEM* record = RecordAt(row);
    // A stopped row is picked as readily as a waiting one.
    if (record && (record->status == STATE_WAIT || record->status == STATE_STOP)) {
      current_ = record;
      return record;
    }
  }
  return nullptr;
}

bool CUpItemManager::ContainsKey(const std::u16string& key) const {
  for (int row = 0; row < RowCount(); ++row) {
    const _UPLOAD_ITEM* record = RecordAt(row);
    if (record && record->key == key) return true;
  }
  return false;
}

ResultCounts CUpItemManager::CountResults() const {
  ResultCounts counts;
  for (int row = 0; row < RowCount(); ++row) {
    if (const _UPLOAD_ITEM* record = RecordAt(row)) counts.Count(record->status);
  }
  return counts;
}

int64_t CUpItemManager::RecountTotals() {
  std::lock_guard<std::mutex> guard(lock_);
  // Busy stays true while the sums are taken, under the same lock the progress handlers use.
  busy_ = true;
  int64_t total = 0;
  int64_t done = 0;
  for (int row = 0; row < RowCount(); ++row) {
    if (const _UPLOAD_ITEM* record = RecordAt(row)) {
      total += record->file_size;
      done += record->position;
    }
  }
  figures_.totalBytes = total;
  figures_.doneBytes = done;
  busy_ = false;
  return total;
}
