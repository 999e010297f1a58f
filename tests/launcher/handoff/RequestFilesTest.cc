/*
 * Tests for the request files left for a client or the Updater: the text built from a deciphered
 * request, and how that file and its folder are made on disk. PrepareRequestFolder comes first.
 * WriteRequestFile then replaces whatever sits at the file's path with a regular file that holds
 * the text plus a zero byte, optionally owned by another user. The root-only case forks children
 * that drop to the nobody user. They show that this user can read and delete its own file but not
 * another user's.
 */
#include "launcher/handoff/RequestFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/launcher/LauncherTestSupport.h"
#include "launcher/LauncherJson.h"
#include "launcher/handoff/RequestHandOff.h"
#include "tests/platform/ForkedChild.h"

namespace {

using launchertest::ReadFile;

constexpr uid_t kNobody = 65534;

Json::Value Plain(const std::string& text) { return *ParseJson(text); }

TEST(RequestFileTextTest, DownloadRequestKeepsItsLayoutWithDecodedBoardNumbers) {
  EXPECT_EQ(DownloadRequestJson(Plain(R"({"down_list":["313233","343536"],"my_purchase_idx":["9"]})")),
            R"({  "board_idx":["123","456"],  "purchase_idx":["9"]})");
  // Empty lists stay present as empty arrays, and fields the file does not use, such as user_id,
  // are left out.
  EXPECT_EQ(DownloadRequestJson(Plain(R"({"down_list":[],"user_id":"x"})")), R"({  "board_idx":[],  "purchase_idx":[]})");
  // A down_list that is not an array yields no board numbers, and in my_purchase_idx the number 7
  // becomes "7" while the object entry is dropped.
  EXPECT_EQ(DownloadRequestJson(Plain(R"({"down_list":"313233","my_purchase_idx":[7,{"a":1}]})")),
            R"({  "board_idx":[],  "purchase_idx":["7"]})");
}

TEST(RequestFileTextTest, ValuesFromThePageAreEscaped) {
  // A board number that decodes to a quote, and a purchase id that tries to close the list.
  const std::string text = DownloadRequestJson(Plain(R"({"down_list":["2231"],"my_purchase_idx":["9\"],\"x\":[\""]})"));
  // Parsing the text again shows the escaping held: exactly two keys remain, and the values full
  // of quotes come back intact as strings.
  const auto parsed = ParseJson(text);
  ASSERT_TRUE(parsed) << text;
  ASSERT_TRUE(parsed->isObject());
  EXPECT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)["board_idx"][0].asString(), "\"1");
  EXPECT_EQ((*parsed)["purchase_idx"][0].asString(), "9\"],\"x\":[\"");
  EXPECT_EQ(UploadRequestText(Plain(R"({"up_list":"a,b"})")), "a,b");
  // An up_list that is not a text gives an empty file text, not a failure.
  EXPECT_EQ(UploadRequestText(Plain(R"({"up_list":[1]})")), "");
}

class RequestFileWriteTest : public ::testing::Test {
 protected:
  std::string Folder() const { return env_.Root() + "/requests"; }
  std::string File() const { return Folder() + "/" + kDownloadFileForClient; }
  testing_support::TempFolderEnv env_;
};

TEST_F(RequestFileWriteTest, WritesTheTextAndAZeroByteIntoAPrivateFile) {
  ASSERT_TRUE(PrepareRequestFolder(Folder()));
  std::string error;
  ASSERT_TRUE(WriteRequestFile(File(), "{\"a\":1}", std::nullopt, &error)) << error;
  EXPECT_EQ(ReadFile(File()), std::string("{\"a\":1}\0", 8));
  struct stat info {};
  ASSERT_EQ(stat(File().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // The next request replaces the file; a shorter text leaves nothing of the longer one.
  ASSERT_TRUE(WriteRequestFile(File(), "b", std::nullopt));
  EXPECT_EQ(ReadFile(File()), std::string("b\0", 2));
}

TEST_F(RequestFileWriteTest, ReplacesAPlantedLinkInsteadOfWritingThroughIt) {
  ASSERT_TRUE(PrepareRequestFolder(Folder()));
  const std::string victim = env_.Root() + "/victim";
  std::ofstream(victim) << "keep";
  ASSERT_EQ(symlink(victim.c_str(), File().c_str()), 0);
  ASSERT_TRUE(WriteRequestFile(File(), "new", std::nullopt));
  EXPECT_EQ(ReadFile(victim), "keep");
  struct stat info {};
  // lstat looks at the path itself, so this checks that the link was replaced by a regular file.
  ASSERT_EQ(lstat(File().c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST_F(RequestFileWriteTest, AFolderMadeUnderTheFilesNameIsMovedAsideNotInTheWay) {
  ASSERT_TRUE(PrepareRequestFolder(Folder()));
  ASSERT_EQ(mkdir(File().c_str(), 0755), 0);
  std::ofstream(File() + "/inside") << "x";  // not empty, so rmdir would not do either
  std::string error;
  ASSERT_TRUE(WriteRequestFile(File(), "new", std::nullopt, &error)) << error;
  EXPECT_EQ(ReadFile(File()), std::string("new\0", 4));
}

TEST_F(RequestFileWriteTest, FolderGetsItsModeAndAnythingElseInItsPlaceIsRefused) {
  ASSERT_TRUE(PrepareRequestFolder(Folder()));
  struct stat info {};
  ASSERT_EQ(stat(Folder().c_str(), &info), 0);
  // As root the folder is shared by many users, so it gets 01733 (writable by all, with the sticky
  // bit); otherwise it gets 0700. The second call shows that a widened mode is put back.
  EXPECT_EQ(info.st_mode & 07777, geteuid() == 0 ? 01733u : 0700u);
  chmod(Folder().c_str(), 0777);
  ASSERT_TRUE(PrepareRequestFolder(Folder()));
  ASSERT_EQ(stat(Folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, geteuid() == 0 ? 01733u : 0700u);

  const std::string linked = env_.Root() + "/linked";
  ASSERT_EQ(symlink(Folder().c_str(), linked.c_str()), 0);
  // A symlink to a valid folder and a plain file are both refused.
  EXPECT_FALSE(PrepareRequestFolder(linked));
  const std::string file = env_.Root() + "/file";
  std::ofstream(file) << "x";
  EXPECT_FALSE(PrepareRequestFolder(file));
}

TEST_F(RequestFileWriteTest, TheUserWhoMustReadTheFileCanReadAndDeleteIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a file to another user";
  // The nobody user must be able to pass through the temporary root to reach the request folder.
  chmod(env_.Root().c_str(), 0755);
  ASSERT_TRUE(PrepareRequestFolder(Folder()));
  std::string error;
  ASSERT_TRUE(WriteRequestFile(File(), "{\"a\":1}", OwnerOfUser(kNobody), &error)) << error;
  struct stat info {};
  ASSERT_EQ(stat(File().c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);

  const std::string file = File();
  testing_support::ForkedChild reader([&file] {
    // Exit codes 10 to 13 tell which step in the child failed; 0 means both the read and the
    // delete worked.
    if (setgid(65534) != 0 || setuid(kNobody) != 0) return 10;
    const int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0) return 11;
    char first = 0;
    const bool read1 = read(fd, &first, 1) == 1 && first == '{';
    close(fd);
    if (!read1) return 12;
    return unlink(file.c_str()) == 0 ? 0 : 13;
  });
  EXPECT_EQ(reader.Wait(), 0);
  EXPECT_NE(access(File().c_str(), F_OK), 0);

  // Another user's file in the shared folder cannot be deleted by that user.
  ASSERT_TRUE(WriteRequestFile(File(), "x", std::nullopt));
  testing_support::ForkedChild stranger([&file] {
    if (setgid(65534) != 0 || setuid(kNobody) != 0) return 10;
    // Inverted: the child exits 0 only if its unlink was refused, which the sticky folder does for
    // a file it does not own.
    return unlink(file.c_str()) == 0 ? 1 : 0;
  });
  EXPECT_EQ(stranger.Wait(), 0);
}

}  // namespace
