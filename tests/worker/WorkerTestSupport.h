// Shared pieces of the worker tests: a private folder tree per test (runtime folder,
// the clients' configuration with the storage account, a downloads folder), the
// client stand-in that runs the real worker, the grid stand-in's folder, and file
// helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/fixtures/PatternBytes.h"
#include "tests/fixtures/TestFiles.h"
#include "tests/platform/TempFolderEnv.h"
#include "tests/worker/DownloadClientStandIn.h"

namespace worker_test {

namespace fs = std::filesystem;

inline constexpr char kStorageUser[] = "anonymous";
inline constexpr char kStoragePassword[] = "Pw-16characters!";
inline constexpr int64_t kMiB = 1 << 20;
inline constexpr uint32_t kHelloWaitMs = 10000;

using test_files::FileHolds;
using test_files::ReadFile;
using test_files::SizeOf;
using test_files::WriteFile;

std::string Describe(const DownloadClientStandIn::Watch& watch);
bool SawState(const DownloadClientStandIn::Watch& watch, int32_t state);

class WorkerTest : public ::testing::Test {
 protected:
  WorkerTest();
  ~WorkerTest() override;

  fs::path Downloads() const { return fs::path(folders_.Root()) / "downloads"; }
  // Starts the worker for `jobId` and takes its hello.
  ::testing::AssertionResult StartWorker(int64_t jobId = 77);

  // Points the grid stand-in at a fresh folder (before the worker starts).
  fs::path UseGridFolder();
  fs::path GridFolder() const { return fs::path(folders_.Root()) / "grid"; }
  std::string GridCalls() const { return ReadFile(GridFolder() / "calls.log"); }

  testing_support::TempFolderEnv folders_;
  DownloadClientStandIn client_;
};

}  // namespace worker_test
