/*
 * Tests the disk, formatting and text-conversion helpers of foundation/SystemHelpers.h, mostly
 * through tables of inputs and the exact text they must give. Tests that touch the disk each build
 * their own TempFolder, so no two tests share files, and the folder goes away with its contents
 * when the test ends. The formatting cases fix digit truncation, unit boundaries and how negative,
 * NaN and extreme inputs turn into zero text. The locale test switches the process locale and sets
 * it back to "C" at its end.
 */
#include "foundation/SystemHelpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "platform/Folders.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with its contents.
class TempFolder {
 public:
  // mkdtemp swaps the trailing XXXXXX for a unique name and creates the folder; on failure path_
  // stays empty, which each test checks with ASSERT_FALSE before it uses the path.
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "vellicore-helpers-XXXXXX").string();
    // mkdtemp writes the chosen name into the buffer in place, so the writable data() of the
    // string is passed and the edited string becomes the path.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing, and the empty check keeps
    // remove_all away from an empty path when creation failed.
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

TEST(CreateDirectoryTreeTest, MakesMissingParentsAndSucceedsWhenTheFolderExistsAfterwards) {
  TempFolder temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::string nested = temp.Path() + "/a/b/c";

  EXPECT_TRUE(CreateDirectoryTree(nested));
  EXPECT_TRUE(fs::is_directory(temp.Path() + "/a/b"));
  EXPECT_TRUE(fs::is_directory(nested));
  // Success means the folder exists afterwards, not that this call made it, so a second call on
  // the same tree must also give true.
  EXPECT_TRUE(CreateDirectoryTree(nested)) << "an existing folder";

  // A trailing "/" made the old call fail although the folder was made.
  const std::string trailing = temp.Path() + "/x/y/";
  EXPECT_TRUE(CreateDirectoryTree(trailing));
  EXPECT_TRUE(fs::is_directory(temp.Path() + "/x/y"));
  EXPECT_TRUE(CreateDirectoryTree(trailing)) << "an existing folder with a trailing slash";
}

TEST(CreateDirectoryTreeTest, FailsWhenAFileIsInTheWay) {
  TempFolder temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::string file = temp.Path() + "/file";
  // The temporary stream is flushed and closed at the end of this statement, so the file exists
  // before the calls below run.
  std::ofstream(file) << "x";

  EXPECT_FALSE(CreateDirectoryTree(file));
  EXPECT_FALSE(CreateDirectoryTree(file + "/"));
  EXPECT_FALSE(CreateDirectoryTree(file + "/below"));
  EXPECT_TRUE(fs::is_regular_file(file));
  // An empty path is a failure, not the current folder.
  EXPECT_FALSE(CreateDirectoryTree(""));
}

TEST(CreateDirectoryTreeTest, FailsInAFolderItMayNotWriteTo) {
  // Root ignores permission bits, so the chmod below would not block creation.
  if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  TempFolder temp;
  ASSERT_FALSE(temp.Path().empty());
  // 0500 leaves the owner read and execute but no write, so making "a" inside must fail.
  ASSERT_EQ(chmod(temp.Path().c_str(), 0500), 0);
  EXPECT_FALSE(CreateDirectoryTree(temp.Path() + "/a/b"));
  // Gives write permission back so TempFolder's remove_all can delete the folder; an EXPECT
  // failure does not return early, so this still runs.
  chmod(temp.Path().c_str(), 0700);
}

TEST(GetFileExtensionTest, GivesTheLastExtensionOfTheFileNameInUpperCase) {
  const struct {
    const char16_t* path;
    const char16_t* extension;
  } cases[] = {
      {u"a.tar.gz", u"GZ"},
      {u"/home/u/Movie.Mkv", u"MKV"},
      {u"/home/u/README", u""},
      {u"/home/u.d/README", u""},  // a dot in a folder name only
      {u"C:\\v1.2\\setup", u""},
      {u"name.", u""},
      {u".hidden", u"HIDDEN"},
      {u"사진.jpg", u"JPG"},
      {u"", u""},
  };
  // Only the part after the last dot counts, and only in the last path part: "a.tar.gz" gives
  // "GZ", "/home/u.d/README" gives "" since its dot sits before a separator, the backslash case
  // shows "\\" acts as a separator too, "name." gives "" and ".hidden" gives "HIDDEN".
  for (const auto& c : cases) EXPECT_EQ(GetFileExtension(std::u16string_view(c.path)), c.extension);
  // The UTF-8 overload still returns UTF-16 text.
  EXPECT_EQ(GetFileExtension(std::string_view("/tmp/dir.x/사진.jpeg")), u"JPEG");
}

TEST(FormatShellByteSizeTest, ShowsThreeTruncatedSignificantDigits) {
  const struct {
    int64_t bytes;
    const char16_t* text;
  } cases[] = {
      {-5, u"0 bytes"},
      {0, u"0 bytes"},
      {532, u"532 bytes"},
      {1023, u"1023 bytes"},
      {1024, u"1.00 KB"},
      {1340, u"1.30 KB"},
      {2047, u"1.99 KB"},  // truncated, not rounded to 2.00
      {23506, u"22.9 KB"},
      {102400, u"100 KB"},
      {1023999, u"999 KB"},
      {1024000, u"0.97 MB"},
      {2400016, u"2.28 MB"},
      {2400000000, u"2.23 GB"},
      {int64_t{1} << 40, u"1.00 TB"},
      {int64_t{1} << 50, u"1.00 PB"},
      {int64_t{1} << 60, u"1.00 EB"},
      {std::numeric_limits<int64_t>::max(), u"7.99 EB"},
      {std::numeric_limits<int64_t>::min(), u"0 bytes"},
  };
  // Traced: 1340 / 1024 = 1.308, cut to three digits gives "1.30 KB"; 1023999 / 1024 = 999.99
  // gives "999 KB"; 1024000 bytes would be 1000 KB, four digits, so it moves up: 1024000 / 1048576
  // = 0.976 gives "0.97 MB".
  for (const auto& c : cases) EXPECT_EQ(FormatShellByteSize(c.bytes), c.text) << c.bytes;
}

TEST(FormatShellByteSizeTest, IgnoresTheProcessLocale) {
  // A locale with a decimal comma must not leak into the text.
  if (setlocale(LC_ALL, "de_DE.UTF-8") == nullptr && setlocale(LC_ALL, "C.UTF-8") == nullptr) {
    GTEST_SKIP() << "no locale to switch to";
  }
  // Read after the switch, so the comparison uses whichever locale took effect; it is copied into
  // a string because a later setlocale call may overwrite the text the pointer shows.
  const char* before = setlocale(LC_ALL, nullptr);
  const std::string active = before ? before : "";
  EXPECT_EQ(FormatShellByteSize(1340), u"1.30 KB");
  const char* after = setlocale(LC_ALL, nullptr);
  EXPECT_EQ(after ? after : "", active) << "the call must not change the locale";
  // Leaves later tests in the process under the "C" locale.
  setlocale(LC_ALL, "C");
}

TEST(FormatByteSizeTest, SwitchesUnitsAtAThousandOfTheSmallerUnit) {
  const struct {
    double size;
    const char16_t* number;
    const char16_t* unit;
    const char16_t* text;
  } cases[] = {
      {-1, u"0", u"B", u"0 B"},
      {0, u"0", u"B", u"0 B"},
      {512, u"512", u"B", u"512B"},
      {1023, u"1023", u"B", u"1023B"},
      {1024, u"1.0", u"KB", u"1.0KB"},
      {1536, u"1.5", u"KB", u"1.5KB"},
      {1023999, u"1000.0", u"KB", u"1000.0KB"},
      {1024000, u"1.0", u"MB", u"1.0MB"},
      {1048576, u"1.0", u"MB", u"1.0MB"},
      {1048575999, u"1000.0", u"MB", u"1000.0MB"},
      {1048576000, u"1.0", u"GB", u"1.0GB"},
      {1073741824000, u"1.0", u"TB", u"1.0TB"},
      {1099511627776.0 * 2048, u"2048.0", u"TB", u"2048.0TB"},
  };
  for (const auto& c : cases) {
    // Seeding both outputs with "stale" shows they are overwritten, not appended to.
    std::u16string number = u"stale", unit = u"stale";
    // Units change once the value reaches 1000 of the smaller unit: 1023999 bytes is 999.999 KB,
    // which shows with one decimal as "1000.0KB", while 1024000 is "1.0MB"; TB is the last unit,
    // so 2048 TB stays in TB.
    EXPECT_EQ(FormatByteSize(number, unit, c.size), c.text) << c.size;
    EXPECT_EQ(number, c.number) << c.size;
    EXPECT_EQ(unit, c.unit) << c.size;
  }
  std::u16string number, unit;
  EXPECT_EQ(FormatByteSize(number, unit, std::numeric_limits<double>::quiet_NaN()), u"0 B");
}

TEST(FormatRemainingTimeTest, FormatsHoursMinutesAndSeconds) {
  const int64_t int64Max = std::numeric_limits<int64_t>::max();
  const struct {
    const char* what;
    double rate;
    int64_t total;
    int64_t done;
    const char16_t* text;
  } cases[] = {
      {"two hours one minute", 1000, 7261000, 1000, u"02:01:00"},
      {"nothing done yet", 1000, 7261000, 0, u"00:00:00"},
      {"no rate", 0, 7261000, 1000, u"00:00:00"},
      {"negative rate", -5, 7261000, 1000, u"00:00:00"},
      {"100 hours", 1, 360001, 1, u"100:00:00"},
      {"seconds are truncated", 2, 10, 1, u"00:00:04"},
      {"done beyond total", 1000, 1000, 5000, u"00:00:00"},
      {"hours beyond 32 bits", 1, int64Max, 1, u"2562047788015215:30:08"},
      {"tiny rate clamps to the largest count", 1e-300, int64Max, 1, u"5124095576030431:00:15"},
  };
  // Remaining seconds are (total - done) / rate: (7261000 - 1000) / 1000 = 7260 s gives
  // "02:01:00", and (10 - 1) / 2 = 4.5 s cuts to "00:00:04"; a zero, negative or NaN rate and done
  // past total give all zeros, and hours have no upper wrap.
  for (const auto& c : cases) EXPECT_EQ(FormatRemainingTime(c.rate, c.total, c.done), c.text) << c.what;
  EXPECT_EQ(FormatRemainingTime(std::numeric_limits<double>::quiet_NaN(), 10, 1), u"00:00:00");
}

TEST(SplitModulePathTest, GivesTheExecutablesFolderAndName) {
  std::string folder, fileName;
  ASSERT_TRUE(SplitModulePath(folder, fileName));
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  EXPECT_EQ(folder.back(), '/');
  // Holds only while the test binary is named foundation_tests.
  EXPECT_EQ(fileName, "foundation_tests");
  // The folder ends in '/', so joining it to the name gives the full path.
  EXPECT_EQ(folder + fileName, platform::ExecutablePath());
}

TEST(Utf8ToWideTest, ConvertsAndEndsAtTheFirstNul) {
  EXPECT_EQ(Utf8ToWide(""), u"");
  EXPECT_EQ(Utf8ToWide("\xEB\x8B\xA4\xEC\x9A\xB4\xEB\xA1\x9C\xEB\x93\x9C"), u"다운로드");
  // The NUL ends the conversion even though the view is five bytes long.
  EXPECT_EQ(Utf8ToWide(std::string_view("ab\0cd", 5)), u"ab");
  // The invalid byte becomes one U+FFFD and the bytes after it still convert.
  EXPECT_EQ(Utf8ToWide("a\xFF" "b"), u"a\uFFFDb");
}

}  // namespace
