/*
 * Gives each worker test a downloads folder and a client configuration holding the storage
 * account, both written in the fixture's constructor before the test body runs. The destructor
 * kills any worker still running and removes the grid folder variable, so the next test starts
 * without either. StartWorker succeeds only when the worker both starts and sends its hello within
 * kHelloWaitMs. Describe and SawState read a watch's status records for failure messages and state
 * checks.
 */
#include "tests/worker/WorkerTestSupport.h"

#include <stdlib.h>


#include "foundation/ftp/StorageAccount.h"
#include "platform/storage/ConfigFile.h"

namespace worker_test {

std::string Describe(const DownloadClientStandIn::Watch& watch) {
  std::string text = std::string("ended: ") + WatchEndName(watch.end) + "; records:";
  for (const auto& record : watch.seen) {
    text += " {state " + std::to_string(record.state) + ", kind " + std::to_string(record.kind) + ", run " +
            std::to_string(record.runBytes) + ", file " + std::to_string(record.fileBytes) + "}";
  }
  return text;
}

bool SawState(const DownloadClientStandIn::Watch& watch, int32_t state) {
  for (const auto& record : watch.seen) {
    if (record.state == state) return true;
  }
  return false;
}

WorkerTest::WorkerTest() : client_(VELLICORE_WORKER_PATH) {
  fs::create_directories(Downloads());
  platform::ConfigFile::Save(platform::ClientConfigPath(),
                             {{kStorageUserKey, kStorageUser}, {kStoragePasswordKey, kStoragePassword}});
}

WorkerTest::~WorkerTest() {
  client_.KillWorker();
  unsetenv("VELLICORE_GRID_FOLDER");
}

::testing::AssertionResult WorkerTest::StartWorker(int64_t jobId) {
  if (!client_.StartWorker(jobId)) return ::testing::AssertionFailure() << "the worker did not start";
  if (!client_.WaitForHello(kHelloWaitMs)) return ::testing::AssertionFailure() << "no hello from the worker";
  return ::testing::AssertionSuccess();
}

fs::path WorkerTest::UseGridFolder() {
  fs::create_directories(GridFolder());
  setenv("VELLICORE_GRID_FOLDER", GridFolder().c_str(), 1);
  return GridFolder();
}

}  // namespace worker_test
