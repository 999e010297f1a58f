// The main dialog's own buttons, driven as the user drives them: moving and deleting
// rows, the two end-of-run switches, the exit confirmation, the opener buttons with
// the rule that a downloaded program is never run, the folder question answered by
// the real chooser, and the settings dialog with what its confirmation changes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QWindow>
#include <QTest>
#include <fstream>
#include <set>

#include "downloader/chooser/FinderDlg.h"
#include "downloader/config/ConfigDlg.h"
#include "foundation/clients/ClientSettings.h"
#include "platform/storage/ConfigFile.h"
#include "skin/BTray.h"
#include "skin/Label.h"
#include "skin/RowStatus.h"
#include "skin/SkinButton.h"
#include "skin/SkinListCtrl.h"
#include "tests/downloader/DownloaderTestSupport.h"

namespace downloader_test {
namespace {

// The caption colour expected while a switch is on; the tests compare the caption labels 1016 and
// 1017 against it, and an off caption against black.
const QColor kChecked(52, 162, 241);

// Each test gets a fresh DownloaderTestEnv, and SetUp stops the test with the web server's error
// if that server is not running.
class DownloaderControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(env_.Web().Running()) << env_.Web().Error(); }

  // Shown and logged in, without rows.
  void StartIdle(DialogRun& run) {
    // Both reply lists are empty, so nothing the dialog asks for yields rows; an ASSERT failing
    // here only returns from this helper, and the caller carries on.
    ASSERT_TRUE(env_.SetRoutes({}, {}));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitForLogin());
  }

  // `count` rows "f<i>.bin", listed and not started.
  void StartWithRows(DialogRun& run, int count) {
    std::vector<ListedFile> files;
    // Rows get file numbers 101 upward and sizes of 1000 times their index: for 5 rows, f1.bin is
    // 1000 bytes and f5.bin is 5000, which the recount in the deletion test sums.
    for (int i = 1; i <= count; ++i) files.emplace_back(100 + i, "f" + std::to_string(i) + ".bin", 1000 * i, "s");
    ASSERT_TRUE(env_.SetRoutes({ListReply(files)}, {TicketReply(4)}));
    // The expected row count is passed so the start waits for exactly that many listed rows.
    ASSERT_TRUE(run.StartWithRequest(RequestJson({"1"}, {"7"}), size_t(count)));
  }

  // Reads the names from the item manager's records, not from the list widget, converting each
  // UTF-16 name to std::string in row order.
  static std::vector<std::string> Names(DialogRun& run) {
    std::vector<std::string> names;
    for (int row = 0; row < run.Dialog().Items().RowCount(); ++row) {
      names.push_back(QString::fromStdU16String(run.Dialog().Items().Item(row)->file_name).toStdString());
    }
    return names;
  }

  // Reads the selection from the list widget's selection model, so a test can check that the
  // view's selection follows the records.
  static std::vector<int> SelectedRows(DialogRun& run) {
    std::vector<int> rows;
    for (int row = 0; row < run.Dialog().List().rowCount(); ++row) {
      if (run.Dialog().List().selectionModel()->isRowSelected(row, {})) rows.push_back(row);
    }
    return rows;
  }

  // Clears the selection first, then selects whole rows through column 0 with the Rows flag, so
  // the result holds exactly the given rows.
  static void Select(DialogRun& run, std::initializer_list<int> rows) {
    CSkinListCtrl& list = run.Dialog().List();
    list.clearSelection();
    for (int row : rows) list.selectionModel()->select(list.model()->index(row, 0),
                                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  DownloaderTestEnv env_;
};

TEST_F(DownloaderControlsTest, MoveButtonsCarryTheRowsRecordsAndKeepTheSelectionInOrder) {
  env_.SeedSettings(1);
  DialogRun run;
  StartWithRows(run, 5);
  // Every case below expects to start from this order; the loop restores it before each case.
  const std::vector<std::string> start{"f1.bin", "f2.bin", "f3.bin", "f4.bin", "f5.bin"};
  struct Case {
    const char* button;
    std::initializer_list<int> selected;
    std::vector<std::string> names;
    std::vector<int> selectedAfter;
  };
  // Each case gives the button, the rows selected before the click, the expected order and the
  // expected selection. For example, BTN_DOWN on rows 1–3 moves f2, f3 and f4 one step below f5,
  // so f5 lands at row 1 and the selection becomes 2, 3, 4. BTN_TOP on rows 2 and 4 lifts f3 and
  // f5 to the top in their order.
  const Case cases[] = {
      {"BTN_UP", {0}, start, {0}},  // the top row does not go up
      {"BTN_TOP", {0}, start, {0}},
      {"BTN_DOWN", {4}, start, {4}},  // nor the last row down
      {"BTN_BOTTOM", {4}, start, {4}},
      {"BTN_DOWN", {1, 2, 3}, {"f1.bin", "f5.bin", "f2.bin", "f3.bin", "f4.bin"}, {2, 3, 4}},
      {"BTN_UP", {2, 4}, {"f1.bin", "f3.bin", "f2.bin", "f5.bin", "f4.bin"}, {1, 3}},
      {"BTN_TOP", {2, 4}, {"f3.bin", "f5.bin", "f1.bin", "f2.bin", "f4.bin"}, {0, 1}},
      {"BTN_BOTTOM", {0, 2}, {"f2.bin", "f4.bin", "f5.bin", "f1.bin", "f3.bin"}, {3, 4}},
  };
  for (const Case& c : cases) {
    // Labels a failure with the button and the first selected row, because the same button appears
    // in several cases.
    SCOPED_TRACE(std::string(c.button) + " from " + std::to_string(*c.selected.begin()));
    // Each case starts from f1..f5 in order: sort them back by their records.
    for (int row = 0; row < 5; ++row) {
      const auto names = Names(run);
      // Earlier passes have already put f1 up to f<row> at the top, so the name sought is at or
      // below `row`, and the loop below only needs to move it upward.
      const int at = int(std::find(names.begin(), names.end(), start[size_t(row)]) - names.begin());
      Select(run, {at});
      // Calls MoveSelectedRows directly rather than the buttons, so the buttons under test are not
      // used to set up their own cases. For example, f1 found at row 2 takes two moves up.
      for (int i = at; i > row; --i) run.Dialog().MoveSelectedRows(RowMove::kUp);
    }
    // An ASSERT here, because every later case would be judged against a wrong starting order.
    ASSERT_EQ(Names(run), start);
    Select(run, c.selected);
    ASSERT_TRUE(run.Click(c.button));
    EXPECT_EQ(Names(run), c.names);
    EXPECT_EQ(SelectedRows(run), c.selectedAfter);
  }
}

TEST_F(DownloaderControlsTest, DeletingSelectedRowsStopsAtARowWithAJobAndCompletedRowsGoWithARecount) {
  env_.SeedSettings(1);
  // Both a transferring row and a picked row must stop the deletion the same way.
  for (const int32_t busy : {STATE_TRANSFER, STATE_PICKED}) {
    SCOPED_TRACE(busy);
    DialogRun run;
    StartWithRows(run, 5);
    CDownItemManager& items = run.Dialog().Items();
    // Row 2 (f3) is made busy; the selected rows are 0, 2 and 3, so the deletion meets it after
    // removing f1.
    items.SetStatus(items.Item(2), busy);
    Select(run, {0, 2, 3});
    ASSERT_TRUE(run.Click("BTN_SELECT_DEL"));
    // Row 0 went; the busy row ended the deletion, and the row below it stays selected.
    EXPECT_EQ(Names(run), (std::vector<std::string>{"f2.bin", "f3.bin", "f4.bin", "f5.bin"}));
    // After f1 is removed, the busy f3 sits at row 1 and f4 at row 2; both stay selected.
    EXPECT_EQ(SelectedRows(run), (std::vector<int>{1, 2}));
    // Label 1004 is expected to show the row count after the deletion: 5 rows less the one
    // deleted.
    EXPECT_EQ(run.Dialog().Label(1004).Text(), QStringLiteral("4"));
    items.SetStatus(items.Item(1), STATE_WAIT);  // no job was made: free it for the teardown
  }
  DialogRun run;
  StartWithRows(run, 5);
  CDownItemManager& items = run.Dialog().Items();
  // f1, f3 and f5 are completed and f4 has failed, so BTN_FINISH_DEL should remove only the three
  // completed rows and keep the waiting f2 and the failed f4.
  for (int row : {0, 2, 4}) items.SetStatus(items.Item(row), STATE_COMPLETE);
  items.SetStatus(items.Item(3), STATE_FAIL);
  ASSERT_TRUE(run.Click("BTN_FINISH_DEL"));
  EXPECT_EQ(Names(run), (std::vector<std::string>{"f2.bin", "f4.bin"}));
  EXPECT_EQ(run.Dialog().Label(1004).Text(), QStringLiteral("2"));
  EXPECT_EQ(run.Dialog().Label(1002).Text(), QStringLiteral("1"));  // the failed row
  // The remaining rows' sizes are summed whatever their status: f2's 2000 plus f4's 4000.
  EXPECT_EQ(items.Total(), 2000 + 4000);
}

TEST_F(DownloaderControlsTest, CloseWhenDoneIsRememberedShutdownWhenDoneIsNot) {
  env_.SeedSettings(1);
  {
    DialogRun run;
    StartIdle(run);
    CVellicoreDownloaderDlg& dialog = run.Dialog();
    // Both switches are turned on by their buttons, and each caption takes the checked colour.
    ASSERT_TRUE(run.Click("CHK_CLOSE"));
    ASSERT_TRUE(run.Click("CHK_PC_CLOSE"));
    EXPECT_EQ(dialog.Label(1016).TextColor(), kChecked);
    EXPECT_EQ(dialog.Label(1017).TextColor(), kChecked);
    EXPECT_TRUE(dialog.ShutdownWhenDone());
    // A click on a caption flips its switch too.
    QTest::mouseClick(const_cast<CLabel*>(&dialog.Label(1017)), Qt::LeftButton);
    // A click on caption 1017 turns the shutdown switch off, clears its button and makes the
    // caption black again.
    EXPECT_FALSE(dialog.ShutdownWhenDone());
    EXPECT_FALSE(dialog.GetSkinButtonCheck(QStringLiteral("CHK_PC_CLOSE")));
    EXPECT_EQ(dialog.Label(1017).TextColor(), QColor(Qt::black));
    // Shutdown is switched back on before this run ends, so the second run's unchecked state shows
    // that this switch is not carried over.
    ASSERT_TRUE(run.Click("CHK_PC_CLOSE"));
    _REG_SETTINGS saved;
    // Loading the settings while the dialog is still open shows that close-when-done was saved
    // when it was switched on.
    saved.LoadSettings();
    EXPECT_EQ(saved.rDownEndAutoClose, 1);
  }
  // The first run is destroyed at the end of the block above, and this run starts in the same
  // environment, so only saved settings carry over.
  DialogRun again;
  StartIdle(again);
  EXPECT_TRUE(again.Dialog().GetSkinButtonCheck(QStringLiteral("CHK_CLOSE")));
  EXPECT_EQ(again.Dialog().Label(1016).TextColor(), kChecked);
  EXPECT_FALSE(again.Dialog().GetSkinButtonCheck(QStringLiteral("CHK_PC_CLOSE")));
  EXPECT_FALSE(again.Dialog().ShutdownWhenDone());
  // A click on caption 1016 turns close-when-done off, and the 0 is saved at once.
  QTest::mouseClick(const_cast<CLabel*>(&again.Dialog().Label(1016)), Qt::LeftButton);
  _REG_SETTINGS saved;
  saved.LoadSettings();
  EXPECT_EQ(saved.rDownEndAutoClose, 0);
  EXPECT_FALSE(again.Dialog().GetSkinButtonCheck(QStringLiteral("CHK_CLOSE")));
}

TEST_F(DownloaderControlsTest, ExitWhileDownloadingOnlyHidesTheDialogAndWhenIdleAsksFirst) {
  env_.SeedSettings(1);
  env_.UseGrid();
  // The 64 KiB body is stored under "s1", the storage name of the listed file.
  ASSERT_TRUE(env_.PutGridFile("s1", PatternBytes(64 * kKiB, 1)));
  ASSERT_TRUE(env_.PutGridScript("s1", "start 0\npoll 2\n"));  // progress without end
  ListedFile file(101, "f1.bin", 64 * kKiB, "s1");
  ASSERT_TRUE(env_.SetRoutes({ListReply({file})}, {TicketReply(4)}));
  DialogRun run;
  ASSERT_TRUE(run.StartWithRequest(RequestJson({"1"}, {"7"}), 1));
  ASSERT_TRUE(run.Click("BTN_DOWNLOAD"));
  ASSERT_TRUE(run.WaitFor([&] { return run.Statuses()[0] == STATE_TRANSFER; }, 15000));
  // Closing during a transfer must not end the program; the dialog shows a notice and hides itself
  // instead.
  ASSERT_TRUE(run.Click("BTN_CLOSE"));
  ASSERT_TRUE(run.WaitFor([&] { return !run.Notices().empty(); }, 5000));
  // The notice is compared character for character, including its \r\n pairs.
  EXPECT_EQ(run.Notices().back(), QStringLiteral("전송이 완료되지 않은 파일이 있을 경우\r\n\r\n 프로그램이 종료되지 않습니다."));
  EXPECT_FALSE(run.Ended());
  // Where a system tray exists the dialog goes into it; otherwise it is only minimized.
  const bool hidden = CBTray::TrayAvailable() ? run.Dialog().Tray()->InTray() : run.Dialog().isMinimized();
  EXPECT_TRUE(hidden);
  // Idle: the question comes first, and its confirmation ends the program.
  run.Dialog().showNormal();
  // The transfer is stopped and the run must become idle, so that the exit below takes the idle
  // path.
  ASSERT_TRUE(run.Click("BTN_STOP"));
  ASSERT_TRUE(run.WaitFor([&] { return run.RunIdle(); }, 15000));
  // When idle, BTN_EXIT shows its question first; the program is expected to end within 5 s, and
  // that question is the last notice.
  ASSERT_TRUE(run.Click("BTN_EXIT"));
  ASSERT_TRUE(run.WaitFor([&] { return run.Ended(); }, 5000));
  EXPECT_EQ(run.Notices().back(), QStringLiteral("프로그램을 종료하시겠습니까?"));
}

TEST_F(DownloaderControlsTest, TheTrayMenusExitEndsAtOnceWhileDownloadingAndASecondLaterWhenIdle) {
  env_.SeedSettings(1);
  env_.UseGrid();
  ASSERT_TRUE(env_.PutGridFile("s1", PatternBytes(64 * kKiB, 1)));
  ASSERT_TRUE(env_.PutGridScript("s1", "start 0\npoll 2\n"));  // progress without end
  ASSERT_TRUE(env_.SetRoutes({ListReply({ListedFile(101, "f1.bin", 64 * kKiB, "s1")})}, {TicketReply(4)}));
  {
    DialogRun run;
    ASSERT_TRUE(run.StartWithRequest(RequestJson({"1"}, {"7"}), 1));
    // The dialog is hidden with BTN_BLIND, and OnTrayOpen must bring it back shown and not
    // minimized.
    ASSERT_TRUE(run.Click("BTN_BLIND"));
    run.Dialog().OnTrayOpen();
    EXPECT_TRUE(run.Dialog().isVisible() && !run.Dialog().isMinimized());
    ASSERT_TRUE(run.Click("BTN_DOWNLOAD"));
    ASSERT_TRUE(run.WaitFor([&] { return run.Statuses()[0] == STATE_TRANSFER; }, 15000));
    // During a transfer, the exit from the tray ends the program inside the call itself, since
    // Ended is checked with no wait; the workers then get 5 s to go.
    run.Dialog().OnTrayExit();
    EXPECT_TRUE(run.Ended());
    EXPECT_TRUE(run.WaitFor([&] { return env_.Workers().empty(); }, 5000));
  }
  DialogRun run;
  StartIdle(run);
  QElapsedTimer clock;
  clock.start();
  // When idle, the same call must not end the program at once; it ends within 5 s, and no sooner
  // than 900 ms after the call.
  run.Dialog().OnTrayExit();
  EXPECT_FALSE(run.Ended());
  ASSERT_TRUE(run.WaitFor([&] { return run.Ended(); }, 5000));
  EXPECT_GE(clock.elapsed(), 900);
}

// A recording opener: each start appends one line "<argument count>|<arguments>|".
class RecordingOpener {
 public:
  // Writes a shell script that appends its argument count and then each argument, each followed by
  // "|", to the record file. One argument "/d/a b" gives "1|/d/a b|". The script is made
  // owner-executable, and VELLICORE_OPENER is set to it, replacing any earlier value.
  explicit RecordingOpener(const fs::path& folder) : record_(folder / "opened"), script_(folder / "opener") {
    std::ofstream(script_) << "#!/bin/sh\nline=\"$#|\"\nfor a in \"$@\"; do line=\"$line$a|\"; done\n"
                           << "printf '%s\\n' \"$line\" >> '" << record_.string() << "'\n";
    fs::permissions(script_, fs::perms::owner_all);
    setenv("VELLICORE_OPENER", script_.c_str(), 1);
  }
  // Removes the variable so later tests in the process do not start this script.
  ~RecordingOpener() { unsetenv("VELLICORE_OPENER"); }

  // Returns every recorded line; before any start there is no record file, and the result is
  // empty.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  fs::path record_;
  fs::path script_;
};

TEST_F(DownloaderControlsTest, OpenersGetOneArgumentAndADownloadedProgramOnlyShowsItsFolder) {
  env_.SeedSettings(1);
  // The site host in the client config is rewritten, so the address BTN_SOLUTION opens is known to
  // the test.
  auto config = platform::ConfigFile::Load(platform::ClientConfigPath());
  ASSERT_TRUE(config);
  std::map<std::string, std::string> values = config->Values();
  values[kWebSiteHostKey] = "www.example.test";
  ASSERT_TRUE(platform::ConfigFile::Save(platform::ClientConfigPath(), values));
  RecordingOpener opener(env_.Root());
  // A folder name with a space checks that each path reaches the opener as one argument.
  const fs::path sub = env_.Downloads() / "a b";
  std::vector<ListedFile> files{{101, "note one.txt", 4, "s"}, {102, "run.sh", 4, "s"},   {103, "tool", 4, "s"},
                                {104, "app.desktop", 4, "s"},  {105, "exec.txt", 4, "s"}};
  // Every listed file is placed under "/a b/", so its local path falls in `sub`.
  for (ListedFile& file : files) file.path = "/a b/";
  ASSERT_TRUE(env_.SetRoutes({ListReply(files)}, {TicketReply(4)}));
  // The files exist before the start: plain text, a script with a shebang, an ELF copied from
  // /bin/true with its execute bits removed, a desktop entry, and text marked executable. Only the
  // first is to be opened itself; each of the others only opens its folder.
  fs::create_directories(sub);
  ASSERT_TRUE(WriteFile(sub / "note one.txt", "text"));
  ASSERT_TRUE(WriteFile(sub / "run.sh", "#!/bin/sh\necho hi\n"));
  fs::copy_file("/bin/true", sub / "tool");  // an ELF program
  fs::permissions(sub / "tool", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(WriteFile(sub / "app.desktop", "[Desktop Entry]\nType=Application\nExec=/bin/true\n"));
  ASSERT_TRUE(WriteFile(sub / "exec.txt", "text"));
  fs::permissions(sub / "exec.txt", fs::perms::owner_all);
  DialogRun run;
  ASSERT_TRUE(run.StartWithRequest(RequestJson({"1"}, {"7"}), files.size()));

  std::vector<std::string> expected;
  // Adds the next expected line, waits until the record holds that many lines, then compares the
  // whole record, so an extra or reordered start fails. Its ASSERT only leaves the lambda.
  const auto expectNext = [&](const std::string& line) {
    expected.push_back(line);
    ASSERT_TRUE(run.WaitFor([&] { return opener.Lines().size() >= expected.size(); }, 10000)) << line;
    EXPECT_EQ(opener.Lines(), expected);
  };
  const std::string folder = "1|" + sub.string() + "|";
  struct Case {
    int row;
    std::string line;
  };
  const Case cases[] = {
      {0, "1|" + (sub / "note one.txt").string() + "|"}, {1, folder}, {2, folder}, {3, folder}, {4, folder}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Select(run, {c.row});
    ASSERT_TRUE(run.Click("BTN_PLAY"));
    expectNext(c.line);
  }
  // A double click on a row opens it the same way.
  CSkinListCtrl& list = run.Dialog().List();
  // The cell in column 1 of row 0, the plain text file, is the target of the double click.
  const QRect cell = list.visualRect(list.model()->index(0, 1));
  // The press before the double click is the first click of the pair.
  QTest::mousePress(list.viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, cell.center());
  // The double click must produce the same single opening of the file as BTN_PLAY did.
  expectNext(cases[0].line);
  // BTN_FOLDER_OPEN opens the downloads root, not the "a b" folder of the selected row.
  ASSERT_TRUE(run.Click("BTN_FOLDER_OPEN"));
  expectNext("1|" + env_.Downloads().string() + "|");
  ASSERT_TRUE(run.Click("BTN_SOLUTION"));
  expectNext("1|https://www.example.test/bbs/faq_list.html|");
}

TEST_F(DownloaderControlsTest, TheFolderQuestionIsTheChooserAndItsChoiceIsKept) {
  env_.SeedSettings(1);
  _REG_SETTINGS settings;
  settings.LoadSettings();
  // Only this field is changed; the rest of the seeded settings are loaded and saved back
  // unchanged.
  settings.showFileCheckDlg = 1;
  settings.SaveSettings();
  DialogRun run;
  std::string chosen;
  std::string placeKey;
  // Every other modal, and a chooser that is not yet visible, is ignored. The callback then clears
  // itself so it answers only once, records the folder and place key the chooser shows, and clicks
  // its choose button.
  run.onModal = [&](QWidget* modal) {
    auto* finder = qobject_cast<CFinderDlg*>(modal);
    if (!finder || !finder->isVisible()) return;
    run.onModal = nullptr;
    chosen = finder->CurrentFolder();
    placeKey = finder->PlaceKey();
    QTest::mouseClick(finder->ChooseButton(), Qt::LeftButton);
  };
  std::vector<ListedFile> files{{101, "f1.bin", 4, "s"}};
  ASSERT_TRUE(env_.SetRoutes({ListReply(files)}, {TicketReply(4)}));
  ASSERT_TRUE(run.StartWithRequest(RequestJson({"1"}, {"7"}), 1));
  // The chooser must have been answered before StartWithRequest returned.
  ASSERT_FALSE(chosen.empty());
  // The row's local path is the chosen folder joined with the file name.
  EXPECT_EQ(QString::fromStdU16String(run.Dialog().Items().Item(0)->local_path).toStdString(),
            (fs::path(chosen) / "f1.bin").string());
  settings.LoadSettings();
  // Both the chosen folder and the chooser's place key are saved in the settings.
  EXPECT_EQ(settings.rPathBasic, chosen);
  EXPECT_EQ(settings.strDownWebDrive, placeKey);
  // Label 1014 is expected to show the chosen folder after one leading space.
  EXPECT_EQ(run.Dialog().Label(1014).Text(), QString::fromStdString(" " + chosen));
}

TEST_F(DownloaderControlsTest, ConfirmedSettingsReachTheCheckerAndSwitchTheDesktopShortcut) {
  env_.SeedSettings(1);
  DialogRun run;
  StartIdle(run);
  const fs::path shortcut = env_.Desktop() / "vellicore.desktop";
  // Sets a modal handler that waits until a settings dialog is exposed, then clicks the named
  // buttons in order at (4, 4). The click list is captured by value because each call passes a
  // temporary list.
  const auto answer = [&](std::vector<const char*> clicks) {
    run.onModal = [&run, clicks](QWidget* modal) {
      auto* config = qobject_cast<CConfigDlg*>(modal);
      // Input reaches it only once it is on the screen.
      if (!config || !config->windowHandle() || !config->windowHandle()->isExposed()) return;
      run.onModal = nullptr;
      for (const char* name : clicks) {
        CSkinButton* button = config->FindSkinButton(QString::fromLatin1(name));
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, 4));
      }
    };
  };
  // Picks 3 parallel downloads, toggles the shortcut switch and confirms.
  answer({"CHK_MUTIDOWN_3", "CHK_SHORT_CUT", "BTN_CONFIRM"});
  ASSERT_TRUE(run.Click("BTN_SETUP"));
  // The confirmed limit must reach the dialog, the checker and the stored settings.
  EXPECT_EQ(run.Dialog().Limit(), 3);
  EXPECT_EQ(run.Dialog().CheckerLimit(), 3);
  EXPECT_EQ(run.Dialog().Settings().MultiDownloadCount, 3);
  ASSERT_TRUE(fs::exists(shortcut));
  const std::string entry = ReadFile(shortcut);
  // The shortcut entry must name the test web server's host as its URL and the program folder's
  // png as its icon.
  EXPECT_NE(entry.find("URL=https://" + env_.Web().Host() + "/\n"), std::string::npos) << entry;
  const std::string icon = (env_.ProgramFolder() / "vellicore-downloader.png").string();
  EXPECT_NE(entry.find("Icon=" + icon + "\n"), std::string::npos) << entry;
  // Cancelled: nothing changes; switched off and confirmed: the shortcut goes.
  answer({"CHK_MUTIDOWN_5", "CHK_SHORT_CUT", "BTN_CANCEL"});
  // The limit stays 3 and the shortcut stays, although both switches were clicked before the
  // cancel.
  ASSERT_TRUE(run.Click("BTN_SETUP"));
  EXPECT_EQ(run.Dialog().CheckerLimit(), 3);
  EXPECT_TRUE(fs::exists(shortcut));
  // The shortcut switch now starts on, so one click turns it off, and confirming removes the file.
  answer({"CHK_SHORT_CUT", "BTN_CONFIRM"});
  ASSERT_TRUE(run.Click("BTN_SETUP"));
  EXPECT_FALSE(fs::exists(shortcut));
}

}  // namespace
}  // namespace downloader_test
