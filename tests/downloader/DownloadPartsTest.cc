// The download client's small parts on their own: the request parser and the request
// file, local paths from the web API's names, the size text, and the list model's
// bookkeeping of rows and bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "downloader/DownItemManager.h"
#include "downloader/DownloadPaths.h"
#include "downloader/DownloadRequest.h"
#include "downloader/DownloadRequestFile.h"
#include "downloader/DownloadSystemHelpers.h"
#include "skin/RowStatus.h"
#include "skin/SkinListCtrl.h"
#include "tests/fixtures/TestFiles.h"
#include "tests/platform/TempFolderEnv.h"
#include "tests/skin/SkinTestSupport.h"

namespace {

namespace fs = std::filesystem;
using test_files::ReadFile;
using test_files::WriteFile;

// Each board entry pairs with the purchase entry at the same index, and a missing purchase becomes
// empty text. Numbers turn into their decimal text, and any other JSON type becomes empty. The
// text is cut at its first NUL, so "\0{}" counts as empty (kEmpty) rather than bad. Text that is
// not JSON, or JSON that is not an object, is kBad. A missing board list is still kGood, with no
// pairs.
TEST(DownloadRequestTest, ReadsPairsInOrderAndToleratesWhatTheLauncherNeverWrites) {
  const struct {
    const char* what;
    std::string text;
    RequestParse parse;
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
  } cases[] = {
      {"two boards, two purchases", R"({"board_idx":["3132","3133"],"purchase_idx":["7","8"]})", RequestParse::kGood,
       {{u"3132", u"7"}, {u"3133", u"8"}}},
      {"fewer purchases than boards", R"({"board_idx":["1","2"],"purchase_idx":["7"]})", RequestParse::kGood,
       {{u"1", u"7"}, {u"2", u""}}},
      {"numbers read as decimals, other types as empty", R"({"board_idx":[12,true,null],"purchase_idx":[9,{}]})",
       RequestParse::kGood, {{u"12", u"9"}, {u"", u""}, {u"", u""}}},
      {"text ends at its first NUL", std::string(R"({"board_idx":["5"]})") + '\0' + "junk", RequestParse::kGood,
       {{u"5", u""}}},
      {"no board list", R"({"purchase_idx":["1"]})", RequestParse::kGood, {}},
      {"empty text", std::string("\0{}", 3), RequestParse::kEmpty, {}},
      {"not JSON", "board_idx=1", RequestParse::kBad, {}},
      {"not an object", R"(["1"])", RequestParse::kBad, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<DownloadRequestPair> pairs;
    EXPECT_EQ(ParseDownloadRequest(c.text, pairs), c.parse);
    // ASSERT rather than EXPECT, so the loop below never indexes past the expected pairs when the
    // counts differ.
    ASSERT_EQ(pairs.size(), c.pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
      EXPECT_EQ(pairs[i].board, c.pairs[i].first);
      EXPECT_EQ(pairs[i].purchase, c.pairs[i].second);
    }
  }
}

// ReadDownloadRequestFile yields a value only for a regular file, not a link, FIFO or folder. The
// file must be no larger than kMaxRequestFileBytes and owned by the effective user.
TEST(DownloadRequestFileTest, OnlyAPlainFileOfOursIsReadAndAReadOneIsRemoved) {
  testing_support::TempFolderEnv env;
  const fs::path folder = fs::path(env.Root()) / "common";
  fs::create_directories(folder);
  const fs::path path = folder / "vellicore_Download_List_From_Service";
  const fs::path elsewhere = fs::path(env.Root()) / "secret";
  ASSERT_TRUE(WriteFile(elsewhere, "{}"));
  const struct {
    const char* what;
    std::function<void()> make;
    bool read;
  } cases[] = {
      {"a file of ours", [&] { WriteFile(path, "{\"board_idx\":[]}"); }, true},
      {"an empty file (read as empty, left in place)", [&] { WriteFile(path, ""); }, true},
      {"a link", [&] { fs::create_symlink(elsewhere, path); }, false},
      {"a FIFO", [&] { mkfifo(path.c_str(), 0600); }, false},
      {"a folder", [&] { fs::create_directory(path); }, false},
      {"over 1 MiB", [&] { WriteFile(path, std::string(kMaxRequestFileBytes + 1, ' ')); }, false},
      {"another user's file",
       [&] {
         WriteFile(path, "{}");
         // Only root can give the file away, so only a root run expects it unread; otherwise the
         // file stays the user's own and is read.
         if (geteuid() == 0) chown(path.c_str(), 65534, 65534);
       },
       geteuid() != 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all clears whatever the previous case left (file, link, FIFO or folder) and does not
    // follow the link, so `elsewhere` survives every case.
    fs::remove_all(path);
    c.make();
    EXPECT_EQ(ReadDownloadRequestFile(path.string()).has_value(), c.read);
  }
  fs::remove_all(path);
  // With nothing at the path, there is no value rather than an empty request.
  EXPECT_FALSE(ReadDownloadRequestFile(path.string()).has_value());

  // Removed once read; where removing fails the request moves aside.
  ASSERT_TRUE(WriteFile(path, "{}"));
  // Consume reports success and leaves nothing at the path; the link target checked next was never
  // touched by any case.
  EXPECT_TRUE(ConsumeDownloadRequestFile(path.string()));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(ReadFile(elsewhere) == "{}");
}

// The web path's segments are joined under the folder, and backslashes count as separators.
// relativeFolder keeps the segments without a leading or trailing slash. Dot segments are refused
// outright rather than resolved, so "/a/./b" fails like "/a/../../b". An empty inner segment, a
// NUL, or a name that is empty, a dot name, or holds a separator also refuses the entry.
TEST(DownloadPathsTest, AnEntryLandsInsideTheFolderOrIsRefused) {
  const std::string folder = "/home/u/down";
  const struct {
    std::u16string path;
    std::u16string name;
    const char* local;  // null: refused
    std::u16string relative;
  } cases[] = {
      {u"/", u"a.bin", "/home/u/down/a.bin", u""},
      {u"/movies/2019/", u"a.bin", "/home/u/down/movies/2019/a.bin", u"movies/2019"},
      {u"movies\\2019", u"a.bin", "/home/u/down/movies/2019/a.bin", u"movies/2019"},
      {u"", u"한글 이름.mp4", "/home/u/down/한글 이름.mp4", u""},
      {u"//etc", u"a.bin", nullptr, u""},
      {u"/../etc", u"a.bin", nullptr, u""},
      {u"/a/../../b", u"a.bin", nullptr, u""},
      {u"/a/./b", u"a.bin", nullptr, u""},
      {u"\\..\\x", u"a.bin", nullptr, u""},
      {std::u16string(u"/a\0b", 4), u"a.bin", nullptr, u""},
      {u"/", u"", nullptr, u""},
      {u"/", u".", nullptr, u""},
      {u"/", u"..", nullptr, u""},
      {u"/", u"a/b", nullptr, u""},
      {u"/", u"a\\b", nullptr, u""},
      {u"/", std::u16string(u"a\0b", 3), nullptr, u""},
  };
  for (const auto& c : cases) {
    LocalTarget target;
    const bool built = BuildLocalTarget(folder, c.path, c.name, target);
    EXPECT_EQ(built, c.local != nullptr);
    // Checking c.local as well keeps an unexpected success on a refused case from comparing
    // against a null pointer.
    if (built && c.local) {
      EXPECT_EQ(target.path, c.local);
      EXPECT_EQ(target.relativeFolder, c.relative);
    }
  }
  // The key is the hash, an underscore and the decimal size.
  EXPECT_EQ(MakeDuplicateKey(u"ab12", 1024), u"ab12_1024");
}

TEST(DownloadSystemHelpersTest, SizeTextsAndFileSizes) {
  const struct {
    double size;
    const char16_t* text;
  } cases[] = {
      {0, u"0 B"},          {-5, u"0 B"},          {1023, u"1023 B"},      {1536, u"2 KB"},
      {1048576, u"1 MB"},   {1000 * 1024.0, u"1 MB"}, {999 * 1024.0, u"999 KB"}, {5.0 * (1 << 30), u"5 GB"},
      {3.0 * 1099511627776.0, u"3 TB"},
  };
  // Negative sizes show as "0 B", and a fraction is rounded: 1536 bytes is 1.5 KB, shown as "2
  // KB". 1000 KB is shown as "1 MB", while 999 KB stays in KB.
  for (const auto& c : cases) EXPECT_EQ(FormatSizeText(c.size), c.text) << c.size;

  testing_support::TempFolderEnv env;
  const fs::path file = fs::path(env.Root()) / "f";
  ASSERT_TRUE(WriteFile(file, "12345"));
  EXPECT_TRUE(FileExists(file.string()));
  EXPECT_EQ(GetFileSizeByPath(file.string()), 5);
  // Both a folder and a missing file report size 0, so 0 alone does not tell them apart.
  EXPECT_EQ(GetFileSizeByPath(env.Root()), 0);  // a folder
  EXPECT_TRUE(RemoveFileQuiet(file.string()));
  // A second removal of the same path reports failure.
  EXPECT_FALSE(RemoveFileQuiet(file.string()));
  EXPECT_FALSE(FileExists(file.string()));
  EXPECT_EQ(GetFileSizeByPath(file.string()), 0);
}

class DownItemManagerTest : public ::testing::Test, protected skintest::WithApp {
 protected:
  // list_ is declared before items_, so it exists when its address is handed over. The four
  // columns give each appended row cells to fill.
  DownItemManagerTest() : list_(nullptr), items_(&list_) {
    for (int column = 0; column < 4; ++column) list_.InsertColumn(column, QString(), Qt::AlignLeft, 100);
  }
  // The body runs before the members are destroyed, so the manager is emptied while the list it
  // points at still exists.
  ~DownItemManagerTest() override { items_.ClearAll(); }

  _DOWN_ITEM_INFO* Add(int64_t fileNo, int64_t size, int32_t status = STATE_WAIT, const char16_t* hash = nullptr) {
    auto* item = new _DOWN_ITEM_INFO();
    item->file_no = fileNo;
    item->file_size = size;
    item->status = status;
    // Without a hash, the key is "H" plus one character from '0' + fileNo: file 3 of 10 bytes gets
    // "H3_10". Such keys differ only for file numbers 0 to 9.
    item->key = MakeDuplicateKey(hash ? hash : u"H" + std::u16string(1, char16_t(u'0' + fileNo)), size);
    items_.AppendRow(item);
    return item;
  }

  CSkinListCtrl list_;
  CDownItemManager items_;
};

TEST_F(DownItemManagerTest, PicksWaitingAndStoppedRowsTopFirstAndNothingElse) {
  Add(1, 10, STATE_COMPLETE);
  Add(2, 10, STATE_FAIL);
  _DOWN_ITEM_INFO* stopped = Add(3, 10, STATE_STOP);
  _DOWN_ITEM_INFO* waiting = Add(4, 10, STATE_WAIT);
  Add(5, 10, STATE_BLOCKED);
  // Three rows are neither waiting nor stopped: the complete, failed and blocked ones.
  EXPECT_EQ(items_.RowsNotWaiting(), 3);
  // The stopped row (row 2) sits above the waiting one (row 3), so it is picked first and marked
  // STATE_PICKED.
  EXPECT_EQ(items_.PickNextWaitingItem(), stopped);
  EXPECT_EQ(stopped->status, STATE_PICKED);
  EXPECT_EQ(stopped->row_index, 2);
  waiting->held_until_next_run = 1;
  EXPECT_EQ(items_.PickNextWaitingItem(), nullptr);  // a held row waits for the next run
  items_.ReleaseHeldRows();
  EXPECT_EQ(items_.PickNextWaitingItem(), waiting);
  EXPECT_EQ(items_.PickNextWaitingItem(), nullptr);
  // The kept count must match a fresh recount after the picks changed statuses.
  EXPECT_EQ(items_.RowsNotWaiting(), items_.CountRowsNotWaiting());
  // A row in use is not freed.
  EXPECT_FALSE(items_.DeleteRow(2));
  EXPECT_EQ(items_.RowCount(), 5);
}

TEST_F(DownItemManagerTest, DuplicateKeysIgnoreCaseAndLeaveWithTheirRows) {
  Add(1, 1024, STATE_WAIT, u"ab12");
  // Keys match regardless of case, but the size part must match exactly.
  EXPECT_TRUE(items_.IsDuplicateKey(u"AB12_1024"));
  EXPECT_FALSE(items_.IsDuplicateKey(u"ab12_1025"));
  Add(2, 1024, STATE_COMPLETE, u"cd34");
  items_.RemoveCompleted();
  EXPECT_FALSE(items_.IsDuplicateKey(u"cd34_1024"));
  EXPECT_TRUE(items_.IsDuplicateKey(u"ab12_1024"));
  EXPECT_EQ(items_.Item(0)->row_index, 0);
}

// Total is the sum of the file sizes: 2000. Transferred bytes are 400 of base plus 100 written, so
// 500. That is 25% of 2000, with 1500 bytes left at 50 B/s taking 30 s. Job 2's 300 bytes raise it
// to 800. After BeginRun only the finished file counts: 1000 completed bytes, 50%.
TEST_F(DownItemManagerTest, TransferredBytesCountBaseRunAndFinishedJobs) {
  _DOWN_ITEM_INFO* resumed = Add(1, 1000);
  Add(2, 1000);
  EXPECT_EQ(items_.Total(), 2000);
  // Resumed from 400, 100 more written.
  items_.SetJobBaseBytes(1, 400);
  items_.UpdateJobSize(1, 100, 400, 1000, false, 50);
  EXPECT_EQ(items_.TransferredBytes(), 500);
  EXPECT_EQ(items_.PercentText(), u"25 %");
  EXPECT_EQ(items_.RemainingTimeText(), u"00:00:30");  // 1500 bytes at 50 B/s
  // Stopped: the run's bytes stay as the base of the restart.
  items_.DropJob(1, false);
  EXPECT_EQ(items_.TransferredBytes(), 500);
  // Failed: they stay counted.
  items_.UpdateJobSize(2, 300, 0, 1000, false, 10);
  items_.DropJob(2, true);
  EXPECT_EQ(items_.TransferredBytes(), 800);
  // Finished: the whole file counts once.
  items_.BeginRun();
  resumed->status = STATE_COMPLETE;
  items_.UpdateJobSize(1, 600, 400, 1000, true, 0);
  EXPECT_EQ(items_.Completed(), 1000);
  EXPECT_EQ(items_.TransferredBytes(), 1000);
  EXPECT_EQ(items_.PercentText(), u"50 %");
}

TEST_F(DownItemManagerTest, RemainingTimeKeepsItsTextWithoutSpeedAndCapsTheHours) {
  Add(1, int64_t(200) * 3600 * 1000);
  items_.UpdateJobSize(1, 1, 0, int64_t(200) * 3600 * 1000, false, 1000);
  // 720,000,000 bytes at 1000 B/s leave 200 hours, shown capped at 99:59:59.
  EXPECT_EQ(items_.RemainingTimeText(), u"99:59:59");
  items_.UpdateJobSize(1, 2, 0, int64_t(200) * 3600 * 1000, false, 0);
  // A speed of 0 gives no new estimate, so the previous text stays.
  EXPECT_EQ(items_.RemainingTimeText(), u"99:59:59");
}

}  // namespace
