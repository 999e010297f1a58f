// One row of the table scripts/bench prints at its end: a figure of ours beside its
// anchor's, their ratio and whether it meets the goal. Appended as a tab-separated
// line to the file VELLICORE_BENCH_TABLE names; a benchmark run alone reports nothing
// here and prints only its own lines.
#pragma once

#include <string>

namespace bench {

struct Row {
  std::string what;    // what is measured
  std::string anchor;  // the tool a user would pick instead
  bool higherIsBetter = true;  // a speed (the ratio must reach the goal) or a cost (stay under it)
  double goal = 1.0;           // the ratio ours / anchor's, in the row's unit
};

// "ours" and "theirs" are this run's figures with their units.
void ReportRow(const Row& row, const std::string& ours, const std::string& theirs, double ratio);
// The row of a benchmark that could not run here, and why.
void ReportSkipped(const Row& row, const std::string& reason);
// The row of a benchmark whose runs failed, and how.
void ReportFailed(const Row& row, const std::string& reason);

// printf into a std::string, for the figures.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace bench
