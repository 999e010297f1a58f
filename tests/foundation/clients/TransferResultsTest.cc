// The figures of a finished run: every row counts once, and only complete and blocked
// rows are told apart from failures.
#include "foundation/clients/TransferResults.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Row {
  int32_t status;
};

TEST(CountResultsTest, CompleteAndBlockedRowsAreCountedApartEveryOtherStatusFailed) {
  struct Case {
    std::vector<int32_t> statuses;
    int succeeded, failed, blocked;
  };
  const Case cases[] = {
      {{}, 0, 0, 0},
      {{5, 5, 10}, 2, 0, 1},
      // waiting, transferring, stopped, failed, picked, filtering and unknown codes all count as failed
      {{0, 1, 2, 4, 6, 8, 3, -1, 11}, 0, 9, 0},
      {{5, 4, 10, 2, 5}, 2, 2, 1},
  };
  for (const Case& c : cases) {
    std::vector<Row> rows;
    for (int32_t s : c.statuses) rows.push_back({s});
    const ResultCounts counts = CountResults(rows, [](const Row& r) { return r.status; });
    EXPECT_EQ(counts.succeeded, c.succeeded);
    EXPECT_EQ(counts.failed, c.failed);
    EXPECT_EQ(counts.blocked, c.blocked);
  }
}

}  // namespace
