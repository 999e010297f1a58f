// What a finished run of either client reports: its rows counted by status, and
// switching the machine off afterwards when the user asked for it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/processes/PowerSwitch.h"

struct ResultCounts {
  int succeeded = 0;
  int failed = 0;
  int blocked = 0;

  // Complete rows count as succeeded, blocked ones as blocked, every other status
  // (waiting, stopped, failed, still transferring) as failed.
  void Count(int32_t rowStatus);
};

// Row status codes of the transfer lists that the counts tell apart.
constexpr int32_t kRowComplete = 5;
constexpr int32_t kRowBlocked = 10;

// The counts of `rows`, whose status `statusOf` reads.
template <class Rows, class StatusOf>
ResultCounts CountResults(const Rows& rows, StatusOf statusOf) {
  ResultCounts counts;
  for (const auto& row : rows) counts.Count(statusOf(row));
  return counts;
}

// Switches the machine off through `power`; false with `error` set when that was
// refused. The program keeps running until the system ends it.
bool ShutdownPc(platform::PowerSwitch& power, std::string* error = nullptr);
