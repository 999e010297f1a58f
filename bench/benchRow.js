// The row a node benchmark adds to scripts/bench's closing table: one tab-separated
// line appended to the file VELLICORE_BENCH_TABLE names; nothing when that is unset
// (a benchmark run alone prints only its own lines).
'use strict';
const fs = require('fs');

const cell = (text) => String(text).replace(/[\t\r\n]/g, ' ');

function append(cells) {
  const file = process.env.VELLICORE_BENCH_TABLE;
  if (file) fs.appendFileSync(file, `${cells.map(cell).join('\t')}\n`);
}

// row: {what, anchor, higherIsBetter, goal}; `ours` and `theirs` are this run's figures
// with their units; `ratio` is ours against the anchor's in the row's unit.
function reportRow(row, ours, theirs, ratio) {
  const met = row.higherIsBetter ? ratio >= row.goal : ratio <= row.goal;
  append([row.what, row.anchor, goalText(row), ours, theirs, `${ratio.toFixed(3)}x`, met ? 'met' : 'NOT met']);
}

// A row with no figures: `verdict` says why ("skipped: ...", "FAILED: ...").
function reportWithout(row, verdict) {
  append([row.what, row.anchor, goalText(row), '-', '-', '-', verdict]);
}

const goalText = (row) => `${row.higherIsBetter ? '>=' : '<='} ${row.goal.toFixed(1)}x`;

module.exports = { reportRow, reportWithout };
