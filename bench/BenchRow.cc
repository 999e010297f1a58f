/*
 * Turns each benchmark's result into one tab-separated line and appends it to the file named by
 * VELLICORE_BENCH_TABLE. Each report opens the file, appends and closes it, so several benchmark
 * programs can add to the same table one after another. ReportRow decides "met" or "NOT met"; the
 * skipped and failed rows put "-" in the three figure cells.
 */
#include "bench/BenchRow.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace bench {
namespace {

// A tab or a line break in a text would split the row.
std::string Cell(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// The goal cell, e.g. higherIsBetter with goal 0.8 gives ">= 0.8x", and a cost row with goal 2
// gives "<= 2.0x".
std::string GoalText(const Row& row) { return Format("%s %.1fx", row.higherIsBetter ? ">=" : "<=", row.goal); }

void Append(const Row& row, const std::string& ours, const std::string& theirs, const std::string& ratio,
            const std::string& verdict) {
  const char* file = std::getenv("VELLICORE_BENCH_TABLE");
  // An unset or empty variable means the benchmark runs alone, so no row is written.
  if (!file || !*file) return;
  FILE* out = std::fopen(file, "a");
  if (!out) return;
  std::fprintf(out, "%s\t%s\t%s\t%s\t%s\t%s\t%s\n", Cell(row.what).c_str(), Cell(row.anchor).c_str(),
               GoalText(row).c_str(), Cell(ours).c_str(), Cell(theirs).c_str(), ratio.c_str(), Cell(verdict).c_str());
  std::fclose(out);
}

}  // namespace

void ReportRow(const Row& row, const std::string& ours, const std::string& theirs, double ratio) {
  // E.g. a speed row with goal 0.8 and ratio 0.83 is "met"; a cost row with goal 1.0 and ratio 1.2
  // is "NOT met".
  const bool met = row.higherIsBetter ? ratio >= row.goal : ratio <= row.goal;
  Append(row, ours, theirs, Format("%.3fx", ratio), met ? "met" : "NOT met");
}

void ReportSkipped(const Row& row, const std::string& reason) { Append(row, "-", "-", "-", "skipped: " + reason); }

void ReportFailed(const Row& row, const std::string& reason) { Append(row, "-", "-", "-", "FAILED: " + reason); }

std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Output longer than 511 characters is cut there, because vsnprintf stops at the buffer's size.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

}  // namespace bench
