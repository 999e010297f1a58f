// The status record between the worker, which rewrites it, and the client, which
// reads it without a lock: every record the client takes is one the worker wrote.
#include "foundation/WorkerStatusMemory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/platform/TempFolderEnv.h"

namespace {

// Every field carries n, so a record put together from two writes shows.
_WORKER_STATUS Numbered(uint32_t n) {
  _WORKER_STATUS record = EmptyStatus(WORKER_KIND_FTP);
  record.state = WORKER_STATE_PROGRESS;
  record.runBytes = n;
  record.fileBytes = n;
  record.speed = static_cast<int32_t>(n);
  record.heartbeat = n;
  return record;
}

bool IsWhole(const _WORKER_STATUS& record) {
  const _WORKER_STATUS expected = Numbered(record.heartbeat);
  return std::memcmp(&record, &expected, sizeof record) == 0;
}

class StatusMemoryTest : public ::testing::Test {
 protected:
  std::string Name() const { return "smid_status-test_" + std::to_string(getpid()); }
  testing_support::TempFolderEnv folders_;
};

TEST_F(StatusMemoryTest, TheClientNeverTakesAHalfWrittenRecord) {
  std::string error;
  auto worker = StatusMemory::Create(Name(), &error);
  ASSERT_TRUE(worker) << error;
  auto client = StatusMemory::Open(Name(), &error);  // a mapping of its own, as in another process
  ASSERT_TRUE(client) << error;
  worker->Write(Numbered(1));

  constexpr uint32_t kWrites = 3000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (uint32_t n = 2; n <= kWrites; ++n) {
      worker->Write(Numbered(n));
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    done = true;
  });
  int taken = 0;
  int torn = 0;
  uint32_t first = 0;
  uint32_t last = 0;
  while (!done) {
    const auto record = client->Read();
    if (!record) continue;
    ++taken;
    if (!IsWhole(*record)) ++torn;
    if (first == 0) first = record->heartbeat;
    last = record->heartbeat;
  }
  writer.join();
  EXPECT_EQ(torn, 0) << "of " << taken << " records taken";
  EXPECT_GT(taken, 0);
  EXPECT_GT(last, first) << "the writer did not write while the client read";
}

TEST_F(StatusMemoryTest, TheClientFindsNoMemoryBeforeTheWorkerMadeIt) {
  std::string error;
  EXPECT_FALSE(StatusMemory::Open(Name(), &error));
  EXPECT_FALSE(error.empty());
  auto worker = StatusMemory::Create(Name(), &error);
  ASSERT_TRUE(worker) << error;
  auto client = StatusMemory::Open(Name(), &error);
  ASSERT_TRUE(client) << error;
  const auto fresh = client->Read();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->state, WORKER_STATE_NONE);
  worker->Write(Numbered(7));
  const auto record = client->Read();
  ASSERT_TRUE(record);
  EXPECT_TRUE(IsWhole(*record));
  EXPECT_EQ(record->heartbeat, 7u);
}

}  // namespace
