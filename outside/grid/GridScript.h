// What the grid stand-in is told to do with one file: "<key>.script" in the grid
// folder, one instruction a line:
//   start N      the answer of the start call
//   poll A B C   the answers of the polls, in order; the last one repeats
//   chunk N      bytes copied per poll of a real transfer (default 1 MiB)
// A script with "start" or "poll" is played instead of a real transfer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct GridScript {
  std::optional<int> start;
  std::vector<int> polls;
  int64_t chunk = 1 << 20;

  bool Played() const { return start.has_value() || !polls.empty(); }
};

// Reads a script's text; unknown lines and bad numbers are skipped.
GridScript ParseGridScript(const std::string& text);
