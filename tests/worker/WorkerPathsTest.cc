// The worker's path helpers, its command line and its FTP speed figure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include "tests/platform/TempFolderEnv.h"
#include "worker/FtpDownloadSession.h"
#include "worker/WorkerCommandLine.h"
#include "worker/WorkerPaths.h"

namespace {

TEST(WorkerPathsTest, FolderAndFileNameOfAPath) {
  const struct {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {
      {"/a/b.txt", "/a", "b.txt"}, {"/b.txt", "/", "b.txt"}, {"/a/", "/a", ""},
      {"b.txt", "", "b.txt"},      {"/a/b/c", "/a/b", "c"},  {"", "", ""},
  };
  // A path ending in "/" has an empty name, a bare name has an empty folder, and a file in the
  // root keeps "/" as its folder.
  for (const auto& c : cases) {
    EXPECT_EQ(GetFolderOfPath(c.path), c.folder) << c.path;
    EXPECT_EQ(GetFileNameOfPath(c.path), c.name) << c.path;
  }
}

// A missing path and a folder both read as 0, the same as an empty file.
TEST(WorkerPathsTest, LocalFileSizeIsZeroForAnythingButAFile) {
  testing_support::TempFolderEnv folders;
  const std::string file = folders.Root() + "/f.bin";
  std::ofstream(file) << std::string(12345, 'x');
  EXPECT_EQ(GetLocalFileSize(file), 12345);
  EXPECT_EQ(GetLocalFileSize(folders.Root() + "/missing"), 0);
  EXPECT_EQ(GetLocalFileSize(folders.Root()), 0);
}

TEST(WorkerCommandLineTest, WindowAndJobIdOrNothing) {
  using Args = std::vector<std::string_view>;
  const auto line = ParseWorkerCommandLine(Args{"1234", "77", "0"});
  ASSERT_TRUE(line);
  // Window 1234 and job 77 are read back as numbers.
  EXPECT_EQ(line->parent, 1234);
  EXPECT_EQ(line->jobId, 77);
  // Extra arguments are accepted, and a job id near the int64 minimum parses.
  EXPECT_TRUE(ParseWorkerCommandLine(Args{"1234", "-9223372036854775807", "0", "extra"}));
  // Refused: fewer than three arguments, a window of 0 or a negative one, trailing letters, an
  // empty job id, and a window as large as 99999999999.
  for (const Args& refused : {Args{}, Args{"1234", "77"}, Args{"0", "77", "0"}, Args{"-5", "77", "0"},
                              Args{"12x", "77", "0"}, Args{"1234", "", "0"}, Args{"99999999999", "77", "0"}}) {
    EXPECT_FALSE(ParseWorkerCommandLine(refused)) << refused.size();
  }
}

TEST(FtpProgressSpeedTest, BytesPerMillisecondTimes1024WithinAnInt) {
  // 1 000 000 bytes in 1000 ms is 1000 bytes per millisecond, times 1024.
  EXPECT_EQ(FtpProgressSpeed(1000000, 1000), 1000 * 1024);
  EXPECT_EQ(FtpProgressSpeed(999, 1000), 0);  // whole bytes per millisecond, as the client expects
  // With 0 ms the figure equals the byte count, 4096.
  EXPECT_EQ(FtpProgressSpeed(4096, 0), 4096);
  // 2^40 bytes in 1 ms, scaled by 1024, is far beyond int32, so the figure is capped at INT32_MAX.
  EXPECT_EQ(FtpProgressSpeed(int64_t{1} << 40, 1), INT32_MAX);
}

}  // namespace
