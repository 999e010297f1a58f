/*
 * Reads which rows are selected, asks MoveSelectedRows for the new order, then takes every cell
 * out and puts it back at its new row, so the items themselves move with their data. Rows whose
 * original index is in moves.moved are selected again afterwards.
 */
#include "skin/ListRowMoves.h"

#include <QItemSelectionModel>
#include <QTableWidget>
#include <algorithm>

bool MoveSelectedListRows(QTableWidget& list, RowMove kind) {
  const int count = list.rowCount();
  std::vector<bool> selected(size_t(count), false);
  for (int row = 0; row < count; ++row) selected[size_t(row)] = list.selectionModel()->isRowSelected(row, {});
  const MovedRows moves = MoveSelectedRows(selected, kind);
  if (moves.moved.empty()) return false;
  // takeItem leaves each cell empty, so setItem below never deletes an item that still has to be
  // placed.
  std::vector<std::vector<QTableWidgetItem*>> cells(static_cast<size_t>(count));
  for (int row = 0; row < count; ++row) {
    for (int column = 0; column < list.columnCount(); ++column) cells[size_t(row)].push_back(list.takeItem(row, column));
  }
  list.setUpdatesEnabled(false);
  for (int row = 0; row < count; ++row) {
    const auto& from = cells[moves.order[size_t(row)]];
    for (int column = 0; column < list.columnCount(); ++column) list.setItem(row, column, from[size_t(column)]);
  }
  list.clearSelection();
  QItemSelection selection;
  for (int row = 0; row < count; ++row) {
    if (std::find(moves.moved.begin(), moves.moved.end(), moves.order[size_t(row)]) != moves.moved.end()) {
      selection.select(list.model()->index(row, 0), list.model()->index(row, list.columnCount() - 1));
    }
  }
  list.selectionModel()->select(selection, QItemSelectionModel::Select);
  list.setUpdatesEnabled(true);
  return true;
}
