/*
 * Moves the selected rows by repeatedly finding the first row still selected, inserting an
 * unselected copy of it at the target index and erasing the original. The loop stops when no
 * selected row is left or the first one is already at the edge.
 */
#include "foundation/clients/RowMoves.h"

#include <algorithm>

namespace {

struct Row {
  size_t old;
  bool selected;
};

}  // namespace

MovedRows MoveSelectedRows(const std::vector<bool>& selected, RowMove kind) {
  std::vector<Row> rows;
  for (size_t i = 0; i < selected.size(); ++i) rows.push_back({i, selected[i]});
  MovedRows result;
  const auto firstSelected = [&] {
    return std::find_if(rows.begin(), rows.end(), [](const Row& r) { return r.selected; }) - rows.begin();
  };
  for (ptrdiff_t row = firstSelected(); row < ptrdiff_t(rows.size()); row = firstSelected()) {
    const bool towardsTop = kind == RowMove::kTop || kind == RowMove::kUp;
    if (towardsTop ? row == 0 : row == ptrdiff_t(rows.size()) - 1) break;
    const ptrdiff_t stillSelected = std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.selected; });
    const ptrdiff_t movedSoFar = ptrdiff_t(result.moved.size());
    ptrdiff_t at = 0;
    switch (kind) {
      case RowMove::kTop:
        // Each row sent to the top goes after the rows already moved there, so the selection keeps
        // its order.
        at = movedSoFar;
        break;
      case RowMove::kUp:
        at = row - 1;
        break;
      case RowMove::kBottom:
        at = ptrdiff_t(rows.size());
        break;
      case RowMove::kDown:
        // For one selected row at index 0 of three, at = 1 + 0 + 0 + 1 = 2; inserting there and
        // erasing index 0 leaves the row at index 1.
        at = stillSelected + movedSoFar + row + 1;
        break;
    }
    // Keeps the insertion index within 0..size.
    at = std::clamp<ptrdiff_t>(at, 0, ptrdiff_t(rows.size()));
    // The row in its new place is no longer selected, so the next search finds the next one.
    const Row moving{rows[size_t(row)].old, false};
    rows.insert(rows.begin() + at, moving);
    // A copy inserted at or before the original shifts it one place, so the erase then uses row +
    // 1.
    rows.erase(rows.begin() + (at <= row ? row + 1 : row));
    result.moved.push_back(moving.old);
  }
  for (const Row& r : rows) result.order.push_back(r.old);
  return result;
}
