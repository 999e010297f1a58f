// Moving the selected rows of a list to the top, up by one, to the bottom or down by
// one. The rows are moved one at a time from the first selected row down, each taken
// out of its place and put in at its new one; the selected rows keep their order. A
// selection whose first row is already the first row (top, up) or the last row
// (bottom, down) does not move.
#pragma once

#include <cstddef>
#include <vector>

enum class RowMove { kTop = 1, kUp = 2, kBottom = 3, kDown = 4 };

struct MovedRows {
  std::vector<size_t> order;  // order[new row] = old row
  std::vector<size_t> moved;  // the old rows that moved, in the order they were moved
};

MovedRows MoveSelectedRows(const std::vector<bool>& selected, RowMove kind);
