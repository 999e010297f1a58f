// How requests reach the dialog and become rows: the request file polled after the
// login, the same text by WM_COPYDATA (before the login too), the web API's lists,
// duplicates, refused lists, the first download folder, and names that would land
// outside the folder.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <chrono>
#include <set>

#include "downloader/chooser/FinderDlg.h"

#include "foundation/RegistryEx.h"
#include "skin/Label.h"
#include "skin/RowStatus.h"
#include "tests/downloader/DownloaderTestSupport.h"

namespace downloader_test {
namespace {

class DownloadIntakeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(env_.Web().Running()) << env_.Web().Error(); }

  // Files(2) gives numbers 101 and 102, names f101.bin and f102.bin, sizes 1000 and 1001, and
  // storage "s0" and "s1".
  static std::vector<ListedFile> Files(int count, int64_t firstNo = 101) {
    std::vector<ListedFile> files;
    for (int i = 0; i < count; ++i) {
      files.emplace_back(firstNo + i, "f" + std::to_string(firstNo + i) + ".bin", 1000 + i, "s" + std::to_string(i));
    }
    return files;
  }

  DownloaderTestEnv env_;
};

TEST_F(DownloadIntakeTest, TheRequestFileIsReadAfterTheLoginAndRemoved) {
  env_.SeedSettings(2);
  ASSERT_TRUE(env_.SetRoutes({ListReply(Files(2))}, {}));
  // The trailing NUL byte must not stop the file being read as a request.
  ASSERT_TRUE(WriteFile(env_.RequestFile(), RequestJson({"3132"}, {"7"}) + std::string(1, '\0')));
  DialogRun run;
  ASSERT_TRUE(run.Start());
  // Read at once after the login, not a poll period later: the request that
  // brought the client up is waiting already.
  ASSERT_TRUE(run.WaitFor([&] { return !env_.Requests("/auth_login.php").empty(); }, 15000));
  const auto loggedIn = std::chrono::steady_clock::now();
  ASSERT_TRUE(run.WaitFor([&] { return !env_.Requests("/download_list.php").empty(); }, 15000));
  // 700 ms is well under a poll period, so the list must come from the read right after login.
  EXPECT_LT(std::chrono::steady_clock::now() - loggedIn, std::chrono::milliseconds(700));
  ASSERT_TRUE(run.WaitFor([&] { return run.Statuses().size() == 2; }, 15000));
  EXPECT_FALSE(fs::exists(env_.RequestFile()));
  const auto lists = env_.Requests("/download_list.php");
  ASSERT_EQ(lists.size(), 1u);
  // rfind at 0 is a prefix test; the time parameter differs on every run.
  EXPECT_EQ(lists[0].query.rfind("board_no=3132&purchase_idx=7&time=", 0), 0u) << lists[0].query;
  // Both rows wait for the user and the labels show 2 and 0, so nothing starts by itself here.
  EXPECT_EQ(run.Statuses(), std::vector<int32_t>(2, STATE_WAIT));
  EXPECT_EQ(run.Dialog().Label(1004).Text(), QStringLiteral("2"));
  EXPECT_EQ(run.Dialog().Label(1002).Text(), QStringLiteral("0"));
}

TEST_F(DownloadIntakeTest, EachFileIsListedOnceWhateverTheRoadsItCameBy) {
  env_.SeedSettings(2);
  auto files = Files(3);
  // Hashes that differ only in case, with equal sizes, count as one file: three listed files give
  // two rows.
  files[2].hash = "H101";  // the same file as the first: equal hash and size
  files[2].size = files[0].size;
  files[0].hash = "h101";
  ASSERT_TRUE(env_.SetRoutes({ListReply(files)}, {}));
  ASSERT_TRUE(WriteFile(env_.RequestFile(), RequestJson({"1"}, {"7"})));
  DialogRun run;
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitFor([&] { return run.Statuses().size() == 2; }, 15000));
  // The same request again, by WM_COPYDATA: its list adds nothing.
  run.SendRequest(RequestJson({"1"}, {"7"}));
  ASSERT_TRUE(run.WaitFor([&] { return env_.Requests("/download_list.php").size() == 2; }, 15000));
  // A fixed wait, so a row added late by the second list would still be counted.
  run.WaitFor([] { return false; }, 300);
  EXPECT_EQ(run.Statuses().size(), 2u);
}

TEST_F(DownloadIntakeTest, EveryBoardGetsItsListEvenWithFewerPurchasesAndBeforeTheLogin) {
  env_.SeedSettings(2);
  Json::Value slowLogin;
  slowLogin["json"]["result"] = "true";
  slowLogin["json"]["user_no"] = "9";
  // The login answers after 1000 ms, so the request below arrives while the user is not yet logged
  // in.
  slowLogin["delay_ms"] = 1000;
  ASSERT_TRUE(env_.SetRoutes({ListReply(Files(1, 101)), ListReply(Files(1, 201))}, {}, slowLogin));
  DialogRun run;
  ASSERT_TRUE(run.Start());
  run.SendRequest(RequestJson({"1", "2"}, {"7"}));
  EXPECT_EQ(run.Dialog().User().loggedIn, 0);
  ASSERT_TRUE(run.WaitFor([&] { return run.Statuses().size() == 2; }, 15000));
  const auto requests = env_.Web().Requests();
  // Exactly one login and two lists. The second board gets an empty purchase_idx because only one
  // purchase was given.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/api/client/auth_login.php");  // the jobs keep their order
  EXPECT_EQ(requests[1].query.rfind("board_no=1&purchase_idx=7&", 0), 0u) << requests[1].query;
  EXPECT_EQ(requests[2].query.rfind("board_no=2&purchase_idx=&", 0), 0u) << requests[2].query;
}

TEST_F(DownloadIntakeTest, WhatIsNoRequestIsIgnoredAndARefusedListSaysSo) {
  env_.SeedSettings(2);
  Json::Value refused;
  refused["json"]["result"] = "false";
  ASSERT_TRUE(env_.SetRoutes({refused}, {}));
  DialogRun run;
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForLogin());
  run.SendRequest("not json");
  // The explicit length keeps the leading NUL; a text that starts with it must be ignored like the
  // plain non-JSON one.
  run.SendRequest(std::string("\0{\"board_idx\":[\"1\"]}", 20));
  run.SendRequest(RequestJson({"1"}, {"7"}));
  ASSERT_TRUE(run.WaitFor([&] { return !run.Notices().empty(); }, 15000));
  EXPECT_EQ(run.Notices()[0],
            QStringLiteral("\r\n업로드에 실패했습니다!\r\n예외가 발생했습니다. \r\n잠시후에 다시 시도하세요."));
  // Only the third message reached the web API, and the refusal left a notice but no rows.
  EXPECT_EQ(env_.Requests("/download_list.php").size(), 1u);
  EXPECT_TRUE(run.Statuses().empty());
}

TEST_F(DownloadIntakeTest, TheFirstListGoesToANewFolderOnTheDesktopAndMayStartAtOnce) {
  {
    _REG_SETTINGS settings;
    settings.LoadSettings();
    // Two parallel downloads, with rDownAutoTrnas set so a list starts without a click.
    settings.MultiDownloadCount = 2;
    settings.rDownAutoTrnas = 1;
    settings.SaveSettings();
  }
  env_.UseGrid();
  const auto files = Files(2);
  for (const ListedFile& file : files) ASSERT_TRUE(env_.PutGridFile(file.storage, PatternBytes(file.size, 3)));
  ASSERT_TRUE(env_.SetRoutes({ListReply(files)}, {TicketReply(4)}));
  DialogRun run;
  // The folder question is asked; the user closes it without a choice.
  bool asked = false;
  run.onModal = [&](QWidget* modal) {
    auto* finder = qobject_cast<CFinderDlg*>(modal);
    // Acts only once the chooser's window is exposed; other modals pass untouched.
    if (!finder || !finder->windowHandle() || !finder->windowHandle()->isExposed()) return;
    asked = true;
    QTest::mouseClick(finder->CancelButton(), Qt::LeftButton);
  };
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForLogin());
  run.SendRequest(RequestJson({"1"}, {"7"}));
  // No click: the automatic start runs the list.
  ASSERT_TRUE(run.WaitFor([&] { return run.SawNotice("다운로드가 완료되었습니다!"); }, 30000));
  EXPECT_TRUE(asked);
  const fs::path folder = env_.Desktop() / "vellicore다운로드";
  for (const ListedFile& file : files) EXPECT_TRUE(FileHolds(folder / file.name, PatternBytes(file.size, 3)));
  _REG_SETTINGS saved;
  saved.LoadSettings();
  // Cancelling still leaves the new desktop folder as the saved download path, with the desktop as
  // strDownWebDrive.
  EXPECT_EQ(saved.rPathBasic, folder.string());
  EXPECT_EQ(saved.strDownWebDrive, env_.Desktop().string());
  EXPECT_EQ(run.Dialog().Label(1014).Text(), QStringLiteral(" ") + QString::fromStdString(folder.string()));
}

// Every file under `root`, relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) found.insert(fs::relative(entry.path(), root).string());
  }
  return found;
}

TEST_F(DownloadIntakeTest, NamesThatWouldLandOutsideTheFolderAreSkippedAndNothingIsWrittenThere) {
  env_.SeedSettings(5);
  env_.UseGrid();
  const struct {
    const char* path;
    std::string name;
  } unsafe[] = {
      // (A NUL inside a name never gets here: the reply's reader ends the text there.)
      {"/../", "up.bin"},    {"/../../etc/", "passwd"}, {"//tmp/", "abs.bin"},  {"/a/../../", "b.bin"},
      {"/a/./b/", "c.bin"},  {"\\..\\", "win.bin"},     {"/", ""},             {"/", "."},
      {"/", ".."},           {"/", "../x.bin"},         {"/", "a\\..\\b.bin"},
      {"/ok\x01/", ""},
  };
  std::vector<ListedFile> files;
  int64_t no = 300;
  for (const auto& entry : unsafe) {
    ++no;
    files.emplace_back(no, entry.name, 100, "u" + std::to_string(no));
    files.back().path = entry.path;
    ASSERT_TRUE(env_.PutGridFile(files.back().storage, PatternBytes(100, 9)));
  }
  // The one acceptable entry lands under downloads/sub/ and is the only row expected.
  files.emplace_back(no + 1, "safe.bin", 100, "safe");
  files.back().path = "/sub/";
  ASSERT_TRUE(env_.PutGridFile("safe", PatternBytes(100, 9)));
  ASSERT_TRUE(env_.SetRoutes({ListReply(files)}, {TicketReply(4)}));
  const std::set<std::string> before = FilesUnder(env_.Root());
  DialogRun run;
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForLogin());
  run.SendRequest(RequestJson({"1"}, {"7"}));
  ASSERT_TRUE(run.WaitFor([&] { return !run.Statuses().empty(); }, 15000));
  // A short settle time so rows added late would still fail the count of one.
  run.WaitFor([] { return false; }, 200);
  ASSERT_EQ(run.Statuses().size(), 1u);
  // Nothing starts the list automatically in this test, so the download button is pressed.
  ASSERT_TRUE(run.Click("BTN_DOWNLOAD"));
  ASSERT_TRUE(run.WaitFor([&] { return run.SawNotice("다운로드가 완료되었습니다!"); }, 30000));
  std::set<std::string> added;
  for (const std::string& file : FilesUnder(env_.Root())) {
    // The dialog's own run, config, grid and program trees are left out; anything else that is new
    // must be the single allowed file.
    if (!before.count(file) && file.rfind("run/", 0) != 0 && file.rfind("config/", 0) != 0 &&
        file.rfind("grid/", 0) != 0 && file.rfind("program/", 0) != 0) {
      added.insert(file);
    }
  }
  EXPECT_EQ(added, (std::set<std::string>{"downloads/sub/safe.bin"}));
}

}  // namespace
}  // namespace downloader_test
