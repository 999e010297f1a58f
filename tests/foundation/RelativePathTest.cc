#include "foundation/RelativePath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

TEST(RelativePathTest, SplitsAPathThatStaysInsideItsFolder) {
  const struct {
    std::string path;
    Names names;
  } cases[] = {
      {"", {}},
      {"a.txt", {"a.txt"}},
      {"a/b/c.txt", {"a", "b", "c.txt"}},
      {"a\\b\\c.txt", {"a", "b", "c.txt"}},  // the Windows separator of the service's paths
      {"a//b/", {"a", "b"}},
      {"..a/b..c/...", {"..a", "b..c", "..."}},  // dots inside a name are just characters
      {"\xED\x95\x9C/\xEA\xB8\x80.txt", {"\xED\x95\x9C", "\xEA\xB8\x80.txt"}},
  };
  for (const auto& c : cases) {
    // Seeding with stale shows that a successful split replaces the contents rather than appending
    // to them.
    Names names = {"stale"};
    ASSERT_TRUE(SplitRelativePath(c.path, names)) << c.path;
    EXPECT_EQ(names, c.names) << c.path;
    EXPECT_TRUE(IsSafeRelativePath(c.path));
  }
}

TEST(RelativePathTest, RefusesAPathThatCouldLeaveItsFolder) {
  const std::string refused[] = {
      "..", "../a", "a/../../etc/passwd", "a/..", "a\\..\\..\\x", ".", "a/./b",
      "/etc/passwd", "\\\\server\\share", std::string("a\0/../b", 7), std::string("a.txt\0", 6),
  };
  for (const auto& path : refused) {
    Names names = {"kept"};
    EXPECT_FALSE(SplitRelativePath(path, names)) << path;
    EXPECT_EQ(names, Names{"kept"});
    EXPECT_FALSE(IsSafeRelativePath(path));
  }
  EXPECT_FALSE(IsSafeRelativePath(std::u16string_view(u"a/../../b")));
  EXPECT_FALSE(IsSafeRelativePath(std::u16string_view(u"a\0b", 3)));
  EXPECT_TRUE(IsSafeRelativePath(std::u16string_view(u"\uD55C/b.txt")));
}

TEST(RelativePathTest, JoinsUnderItsFolderOrNotAtAll) {
  const struct {
    const char* folder;
    const char* relative;
    const char* joined;
  } cases[] = {
      {"/home/u/Downloads", "a/b.txt", "/home/u/Downloads/a/b.txt"},
      {"/home/u/Downloads/", "a\\b.txt", "/home/u/Downloads/a/b.txt"},
      {"/home/u/Downloads", "", "/home/u/Downloads"},
      {"", "a/b", "a/b"},
  };
  // The cases show a trailing folder slash is not doubled, backslashes become /, and an empty
  // relative part gives the folder itself.
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(JoinUnderFolder(c.folder, c.relative, out)) << c.relative;
    EXPECT_EQ(out, c.joined);
  }
  std::string out = "untouched";
  // A refused relative part leaves out untouched.
  EXPECT_FALSE(JoinUnderFolder("/home/u/Downloads", "../.ssh/id_rsa", out));
  EXPECT_EQ(out, "untouched");
}

}  // namespace
