// Row status codes of both transfer lists and the text each one shows. The status
// is the first field of every row record the lists point to.
#pragma once

#include <QString>
#include <cstdint>

enum RowStatus : int32_t {
  STATE_WAIT = 0,
  STATE_TRANSFER = 1,
  STATE_STOP = 2,
  STATE_FAIL = 4,
  STATE_COMPLETE = 5,
  STATE_PICKED = 6,     // download client only; shows no text
  STATE_FILTERING = 8,  // upload client only
  STATE_BLOCKED = 10,
};

// The text shown for a status; empty for codes outside the table.
QString GetStatusText(int32_t status);
