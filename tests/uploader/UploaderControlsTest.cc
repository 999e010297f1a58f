// The upload dialog's controls: its command line, the keys and closes that must not
// end it, the exit's questions, the two end-of-run checks, moving and deleting rows,
// and the help page.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QTest>
#include <set>
#include <sstream>

#include "skin/SkinButton.h"
#include "tests/uploader/DialogTestSupport.h"

namespace dialog_test {
namespace {

class UploaderControlsTest : public UploaderDialogTest {
 protected:
  void SetUp() override {
    UploaderDialogTest::SetUp();
    // Every dialog in these tests is opened after automatic transfer is turned off, so rows listed
    // by ListFiles stay waiting and can be given statuses, moved or deleted by hand without a run
    // taking them.
    SetAutoTransfer(false);
  }
  // A board of `count` files, listed.
  void ListFiles(int count) {
    std::vector<BoardFile> files;
    // Files are named f0.bin, f1.bin, … with sizes 100, 101, …, so a count of 3 gives f0.bin/100,
    // f1.bin/101 and f2.bin/102; no two share a size, so none is left out as a repeat.
    for (int i = 0; i < count; ++i) files.push_back({"f" + std::to_string(i) + ".bin", 100 + i});
    SetRoutes(Board(files), InfoGo(21));
    SendBoard("77");
    // A failing ASSERT inside a void helper returns only from the helper, so the calling test
    // carries on after it.
    ASSERT_TRUE(Wait([&] { return dialog_->Items().RowCount() == count; }));
  }
  void Click(const char* name) {
    CSkinButton* button = dialog_->FindSkinButton(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    // Clicks the button's centre with the left button and no modifier keys; an unknown name fails
    // the helper with the name printed.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  }
};

TEST_F(UploaderControlsTest, ACommandLineOfOtherThanFourArgumentsEndsTheDialogWithItsNotice) {
  // Both three and five arguments are wrong counts; each round opens a fresh dialog that must stay
  // hidden and show exactly one box.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"upload", kUser, kPassword}, {"upload", kUser, kPassword, "/request", "more"}}) {
    // Cleared each round so the box check sees only this opening's popups.
    popups_.shown.clear();
    CVellicoreUploaderDlg& dialog = Open(arguments);
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_EQ(popups_.Texts("box"), std::vector<QString>{QStringLiteral("독립적으로 사용할수 없습니다!")});
  }
  // A condition that never holds makes this a plain 200 ms wait, so any stray login request has
  // time to arrive before the check that none was made.
  skintest::WaitFor([] { return false; }, 200);
  EXPECT_TRUE(RequestsTo("auth_login.php").empty());

  // Four: the second and third log in, in "up" mode, with a new client key.
  Open({"upload", kUser, kPassword, "/request"});
  ASSERT_TRUE(LoggedIn());
  std::istringstream body(RequestsTo("auth_login.php")[0].body);
  std::set<std::string> fields;
  // The form body is split at '&' into a set, so the check does not depend on field order; values
  // are compared form-encoded, so a space reads '+' and an ampersand reads '%26'.
  for (std::string field; std::getline(body, field, '&');) fields.insert(field);
  // The machine key must be 32 characters long; it is then expected verbatim in the key field.
  ASSERT_EQ(dialog_->UserInfo().machineKey.size(), 32u);
  EXPECT_EQ(fields, (std::set<std::string>{"id=kim+one", "pwd=pw+secret%261", "mode=up",
                                           "key=" + dialog_->UserInfo().machineKey}));
}

TEST_F(UploaderControlsTest, WithoutItsContentFilterLibraryTheDialogEndsWithItsNotice) {
  const std::string message = "프로그램에 필요한 DLL을 로드할수 없어 프로그램을 종료합니다!";
  // No library in the program folder, then a library the configuration has no key for.
  fs::remove(filter_.Folder(FilterStandInFolder::Place::kSubfolder) + "/" + kFilterLibraryFileName);
  CVellicoreUploaderDlg& dialog = Open();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(popups_.Texts("box"), std::vector<QString>{QString::fromUtf8(message)});
  // Second case: the library is put back, but the configuration is rewritten to hold only the web
  // API host.
  ASSERT_TRUE(filter_.Install());
  ASSERT_TRUE(platform::ConfigFile::Save(platform::ClientConfigPath(), {{kWebApiHostKey, web_.Host()}}));
  popups_.shown.clear();
  Open();
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(popups_.Texts("box"), std::vector<QString>{QString::fromUtf8(message)});
  // Neither failed start may reach the login.
  skintest::WaitFor([] { return false; }, 200);
  EXPECT_TRUE(RequestsTo("auth_login.php").empty());
}

TEST_F(UploaderControlsTest, NeitherEscapeNorEnterEndsTheDialogAndACloseAsksFirst) {
  CVellicoreUploaderDlg& dialog = Open();
  ASSERT_TRUE(LoggedIn());
  ListFiles(1);
  // Each key goes straight to the dialog; processing events afterwards lets any close those keys
  // queued take effect before visibility is checked.
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(&dialog, key);
  QApplication::processEvents();
  EXPECT_TRUE(dialog.isVisible());
  // Cancel answers the exit question, so the close must be refused and the dialog must stay shown
  // after exactly one notice.
  popups_.noticeAnswer = kDialogCancel;
  dialog.close();  // as the window manager's close
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(popups_.Texts("notice"), std::vector<QString>{QStringLiteral("프로그램을 종료하시겠습니까?")});
}

TEST_F(UploaderControlsTest, TheExitAsksOnlyWhileFilesAreLeftAndHidesInsteadDuringARun) {
  // Waiting and stopped rows count as files left and bring the question; complete, failed and
  // blocked rows, or no rows at all, end without asking.
  const struct {
    const char* what;
    std::vector<int32_t> statuses;  // empty: no rows
    int answer;
    bool running;
    bool asked;
    bool ends;
  } cases[] = {
      {"no rows", {}, kDialogOk, false, false, true},
      {"only complete and failed rows", {STATE_COMPLETE, STATE_FAIL, STATE_BLOCKED}, kDialogOk, false, false, true},
      {"a waiting row, cancelled", {STATE_COMPLETE, STATE_WAIT}, kDialogCancel, false, true, false},
      {"a stopped row, confirmed", {STATE_STOP}, kDialogOk, false, true, true},
      {"a run going on", {STATE_WAIT}, kDialogOk, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    popups_.shown.clear();
    popups_.noticeAnswer = c.answer;
    CVellicoreUploaderDlg& dialog = Open();
    ASSERT_TRUE(LoggedIn());
    if (!c.statuses.empty()) ListFiles(int(c.statuses.size()));
    for (size_t row = 0; row < c.statuses.size(); ++row) dialog.Items().RecordAt(int(row))->status = c.statuses[row];
    // Puts the transfer buttons into their running state; in that state the exit shows a
    // self-closing notice and only hides the dialog.
    if (c.running) dialog.SetTransferButtons(0, false);
    Click("BTN_EXIT");
    // Hidden or minimized both count as out of view, which covers both a real end and the hiding
    // done during a run.
    EXPECT_EQ(!dialog.isVisible() || dialog.isMinimized(), c.ends || c.running);
    // Only an end accepted with OK and hidden counts; a run that merely hides, or a cancelled
    // question, fails this.
    EXPECT_EQ(dialog.result() == kDialogOk && !dialog.isVisible(), c.ends);
    const auto notices = popups_.Texts("notice");
    if (c.running) {
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_TRUE(notices[0].startsWith(QStringLiteral("전송이 완료되지 않은 파일이 있을 경우")));
      // During a run the notice closes itself after the configured notice time instead of waiting
      // for an answer.
      EXPECT_EQ(popups_.shown[0].autoCloseMs, timings_.noticeMs);
    } else {
      EXPECT_EQ(notices.size(), c.asked ? 1u : 0u);
      if (c.asked) {
        // The question carries a cancel button, which the cancelled case needs.
        EXPECT_TRUE(popups_.shown[0].withCancel);
      }
    }
  }
}

TEST_F(UploaderControlsTest, TheTrayMenusExitEndsAtOnceDuringARunAndAMomentLaterOtherwise) {
  {
    CVellicoreUploaderDlg& dialog = Open();
    ASSERT_TRUE(LoggedIn());
    ListFiles(1);
    // BTN_BLIND takes the dialog out of view; the tray's open must bring it back shown and not
    // minimized.
    Click("BTN_BLIND");
    EXPECT_TRUE(!dialog.isVisible() || dialog.isMinimized());
    dialog.OnTrayOpen();
    EXPECT_TRUE(dialog.isVisible() && !dialog.isMinimized());
    // With the running state set, the tray's exit hides the dialog at once.
    dialog.SetTransferButtons(0, false);
    dialog.OnTrayExit();
    EXPECT_FALSE(dialog.isVisible());
  }
  CVellicoreUploaderDlg& dialog = Open();
  ASSERT_TRUE(LoggedIn());
  // Without a run the dialog stays shown and only an exit timer is armed; the dialog must end
  // within five seconds with OK.
  dialog.OnTrayExit();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.HasTimer(TIMER_EXIT));
  EXPECT_TRUE(Wait([&] { return !dialog.isVisible(); }, 5000));
  EXPECT_EQ(dialog.result(), kDialogOk);
}

TEST_F(UploaderControlsTest, CloseWhenDoneIsSavedAndShutdownWhenDoneIsNot) {
  CVellicoreUploaderDlg& dialog = Open();
  ASSERT_TRUE(LoggedIn());
  // Close-when-done must start unticked in a fresh settings store.
  EXPECT_FALSE(dialog.GetSkinButtonCheck(QStringLiteral("CHK_CLOSE")));
  Click("CHK_CLOSE");
  Click("CHK_PC_CLOSE");
  EXPECT_TRUE(dialog.GetSkinButtonCheck(QStringLiteral("CHK_CLOSE")));
  // The label beside a ticked close check turns blue (52, 162, 241); unticked, it is black, as
  // checked below.
  EXPECT_EQ(dialog.Label(1007).TextColor(), QColor(52, 162, 241));
  EXPECT_TRUE(dialog.ShutdownWhenDone());
  _REG_SETTINGS saved;
  // A separate settings object reads back what was stored, showing the tick was written as 1.
  EXPECT_EQ(saved.LoadSettings().rUpEndAutoClose, 1);

  // After reopening, close-when-done is restored while shutdown-when-done is off again, because
  // only the first is stored.
  CVellicoreUploaderDlg& again = Open();
  ASSERT_TRUE(LoggedIn());
  EXPECT_TRUE(again.GetSkinButtonCheck(QStringLiteral("CHK_CLOSE")));
  EXPECT_FALSE(again.GetSkinButtonCheck(QStringLiteral("CHK_PC_CLOSE")));
  EXPECT_FALSE(again.ShutdownWhenDone());
  // The labels beside the checks flip them too; unticking is written at once.
  QTest::mouseClick(&again.Label(1007), Qt::LeftButton);
  QTest::mouseClick(&again.Label(1008), Qt::LeftButton);
  EXPECT_FALSE(again.GetSkinButtonCheck(QStringLiteral("CHK_CLOSE")));
  EXPECT_EQ(again.Label(1007).TextColor(), QColor(Qt::black));
  EXPECT_TRUE(again.GetSkinButtonCheck(QStringLiteral("CHK_PC_CLOSE")));
  // The same settings object loads again and now reads 0, without the dialog being closed first.
  EXPECT_EQ(saved.LoadSettings().rUpEndAutoClose, 0);
}

TEST_F(UploaderControlsTest, SelectedRowsMoveWithTheirOwnRecordsAndDeletesTakeOnlyTheirRows) {
  CVellicoreUploaderDlg& dialog = Open();
  ASSERT_TRUE(LoggedIn());
  ListFiles(10);
  std::vector<const _UPLOAD_ITEM*> records;
  for (int row = 0; row < 10; ++row) records.push_back(dialog.Items().RecordAt(row));
  // Row 3 is selected, then row 5 is added to the selection without clearing row 3.
  dialog.List().selectRow(3);
  dialog.List().selectionModel()->select(dialog.List().model()->index(5, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
  Click("BTN_UP");
  // Records are compared by pointer, so each record moved with its row: after up, the records of 3
  // and 5 sit at 2 and 4 and the former row 2 drops to 3.
  EXPECT_EQ(dialog.Items().RecordAt(2), records[3]);
  EXPECT_EQ(dialog.Items().RecordAt(4), records[5]);
  EXPECT_EQ(dialog.Items().RecordAt(3), records[2]);
  EXPECT_EQ(dialog.List().GetItemText(2, 1), QStringLiteral("f3.bin"));
  // The selection follows the moved rows to 2 and 4; the order of selectedRows is not relied on.
  const QModelIndexList selected = dialog.List().selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 2);
  EXPECT_EQ(std::min(selected[0].row(), selected[1].row()), 2);
  EXPECT_EQ(std::max(selected[0].row(), selected[1].row()), 4);
  // Bottom puts the two selected rows, still in their own order, at rows 8 and 9.
  Click("BTN_BOTTOM");
  EXPECT_EQ(dialog.Items().RecordAt(8), records[3]);
  EXPECT_EQ(dialog.Items().RecordAt(9), records[5]);

  // Finished rows go; failed, blocked, stopped and waiting ones stay.
  const int32_t statuses[] = {STATE_COMPLETE, STATE_FAIL, STATE_COMPLETE, STATE_BLOCKED, STATE_STOP,
                              STATE_WAIT,     STATE_COMPLETE, STATE_WAIT, STATE_COMPLETE, STATE_WAIT};
  for (int row = 0; row < 10; ++row) dialog.Items().RecordAt(row)->status = statuses[row];
  Click("BTN_FINISH_DEL");
  // The four complete rows go and the other six keep their order; label 1004 then shows the count
  // 6.
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{STATE_FAIL, STATE_BLOCKED, STATE_STOP, STATE_WAIT, STATE_WAIT,
                                              STATE_WAIT}));
  EXPECT_EQ(dialog.Label(1004).Text(), QStringLiteral("6"));
  // A selected delete stops at a row being transferred.
  dialog.Items().RecordAt(1)->status = STATE_TRANSFER;
  dialog.List().selectAll();
  Click("BTN_SELECT_DEL");
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{STATE_TRANSFER, STATE_STOP, STATE_WAIT, STATE_WAIT, STATE_WAIT}));
}

TEST_F(UploaderControlsTest, TheHelpButtonOpensTheServicesHelpPage) {
  const fs::path record = Files() / "opened";
  const fs::path opener = Files() / "opener";
  // The script writes its arguments one per line to a temporary file and then renames it, so the
  // record appears only when complete and the wait never reads a half-written file.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << record.string() << ".tmp\nmv " << record.string()
                        << ".tmp " << record.string() << "\n";
  fs::permissions(opener, fs::perms::owner_all);
  // Setting this variable makes the dialog open pages through the script above.
  setenv("VELLICORE_OPENER", opener.c_str(), 1);
  Open();
  ASSERT_TRUE(LoggedIn());
  Click("BTN_SOLUTION");
  EXPECT_TRUE(Wait([&] { return fs::exists(record); }, 10000));
  std::ifstream opened(record);
  // Exactly one argument is expected: the help page under the web API host.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(opened), {}), "https://" + web_.Host() + "/bbs/faq_list.html\n");
  unsetenv("VELLICORE_OPENER");
}

}  // namespace
}  // namespace dialog_test
