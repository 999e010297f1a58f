#include "launcher/handoff/DownloadFolder.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(DownloadFolderTest, DefaultGoesWhereTheMostSpaceIsAndTheEarlierWinsATie) {
  const std::map<std::string, uint64_t> free = {{"/", 10}, {"/data", 20}, {"/more", 20}, {"/small", 1}};
  const auto freeBytes = [&free](const std::string& mount) { return free.at(mount); };
  EXPECT_EQ(ChooseDefaultDownloadFolder({"/", "/data", "/more", "/small"}, freeBytes), "/data/Download/");
  EXPECT_EQ(ChooseDefaultDownloadFolder({"/", "/small"}, freeBytes), "/Download/");
  EXPECT_EQ(ChooseDefaultDownloadFolder({}, freeBytes), "");
}

}  // namespace
