// Moving the selected rows of a list control to the top, up, down or to the bottom:
// every row takes its cells, and so its own record, to its new place, and the rows
// that moved are selected afterwards. Shared by both clients' main dialogs.
#pragma once

#include "foundation/clients/RowMoves.h"

class QTableWidget;

// False when nothing moved (no selection, or already at that end).
bool MoveSelectedListRows(QTableWidget& list, RowMove kind);
