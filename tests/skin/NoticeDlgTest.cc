/*
 * Tests the notice dialog and the blocked-content dialog under both skin programs; each case picks
 * its picture set with CSkinPictures::Select. Buttons, keys and timers are driven inside RunModal,
 * whose step runs every 10 ms in the modal loop and whose watchdog ends the dialog with -1 after 5
 * s. The layout checks pin the dialog size, the button rectangles and the top of the message label
 * for each size kind. Click looks a skin button up by name and clicks it at (20, 20), which lies
 * inside the 101x42 button frames.
 */
#include "skin/NoticeDlg.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include "skin/SkinButton.h"
#include "skin/SkinPictures.h"
#include "skin/TALQErrDlg.h"
#include "tests/skin/ModalRunner.h"
#include "tests/skin/SkinTestSupport.h"

namespace {

// In this void helper, ASSERT_NE ends only the helper, so the test goes on and fails through the
// watchdog's -1.
void Click(CSkinDialog& dialog, const char* name) {
  CSkinButton* button = dialog.FindSkinButton(name);
  ASSERT_NE(button, nullptr) << name;
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 20));
}

class NoticeDlgTest : public ::testing::TestWithParam<SkinProgram> {
 protected:
  void SetUp() override {
    skintest::App();
    CSkinPictures::Select(GetParam());
  }
};

TEST_P(NoticeDlgTest, ButtonsAndKeysGiveTheirResults) {
  struct Case {
    bool withCancel;
    std::function<void(CNoticeDlg&)> act;
    int expected;
    const char* what;
  } cases[] = {
      {false, [](CNoticeDlg& d) { Click(d, "BTN_ALERT_OK"); }, kDialogOk, "OK"},
      {true, [](CNoticeDlg& d) { Click(d, "BTN_ALERT_OK"); }, kDialogOk, "OK beside Cancel"},
      {true, [](CNoticeDlg& d) { Click(d, "BTN_ALERT_CANCEL"); }, kDialogCancel, "Cancel"},
      {true, [](CNoticeDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, kDialogCancel, "Escape"},
      {false, [](CNoticeDlg& d) { QTest::keyClick(&d, Qt::Key_Return); }, kDialogOk, "Enter"},
  };
  // Each case uses a fresh dialog, so the cancel setting and the result do not carry over from the
  // previous case.
  for (const Case& c : cases) {
    CNoticeDlg dialog;
    dialog.SetMessage(QStringLiteral("프로그램을 종료하시겠습니까?"));
    dialog.SetWithCancel(c.withCancel);
    bool acted = false;
    // The step keeps being called every 10 ms until the dialog ends, so the acted flag makes each
    // action happen only once.
    const int result = skintest::RunModal(dialog, [&] {
      if (!acted) {
        acted = true;
        c.act(dialog);
      }
    });
    EXPECT_EQ(result, c.expected) << c.what;
  }
}

TEST_P(NoticeDlgTest, AutoCloseEndsWithOkAndZeroWaitsForTheUser) {
  CNoticeDlg timed;
  timed.SetAutoCloseTime(200);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(skintest::RunModal(timed, [] {}), kDialogOk);
  // The 150 ms bound leaves slack under the 200 ms auto-close for timer granularity.
  EXPECT_GE(clock.elapsed(), 150);

  CNoticeDlg untimed;
  untimed.SetAutoCloseTime(0);
  clock.restart();
  const int result = skintest::RunModal(untimed, [&] {
    // The watchdog ends a modal after 5 s, so a click at about 600 ms shows that a time of 0 means
    // no auto-close and not an instant one.
    if (clock.elapsed() > 600) Click(untimed, "BTN_ALERT_OK");
  });
  EXPECT_EQ(result, kDialogOk);
  EXPECT_GE(clock.elapsed(), 600);  // nothing closed it before the click
}

TEST_P(NoticeDlgTest, LayoutPlacesButtonsAndStartsTheTextByLineCount) {
  for (bool withCancel : {false, true}) {
    CNoticeDlg dialog;
    dialog.SetWithCancel(withCancel);
    dialog.show();
    EXPECT_EQ(dialog.size(), QSize(400, 239));
    if (withCancel) {
      // The two buttons sit side by side with a 5 px gap: OK spans 96 to 197 and Cancel starts at
      // 202.
      EXPECT_EQ(dialog.FindSkinButton("BTN_ALERT_OK")->geometry(), QRect(96, 174, 101, 42));
      EXPECT_EQ(dialog.FindSkinButton("BTN_ALERT_CANCEL")->geometry(), QRect(202, 174, 101, 42));
    } else {
      EXPECT_EQ(dialog.FindSkinButton("BTN_ALERT_OK")->geometry(), QRect(155, 174, 101, 42));
      EXPECT_EQ(dialog.FindSkinButton("BTN_ALERT_CANCEL"), nullptr);
    }
  }
  // Each pair maps a size kind to the top of the message label: 1 gives 90, 2 gives 75, and 3 or
  // more gives 60, as kind 7 shows.
  const std::pair<int, int> kinds[] = {{1, 90}, {2, 75}, {3, 60}, {7, 60}};
  for (const auto& [kind, top] : kinds) {
    CNoticeDlg dialog;
    dialog.SetSizeKind(kind);
    dialog.show();
    // The label spans the full width, and its height is the dialog height less 70: 239 - 70 = 169.
    EXPECT_EQ(dialog.MessageLabel().geometry(), QRect(0, top, 400, 239 - 70)) << kind;
  }
}

TEST_P(NoticeDlgTest, MessageIsShownWhenTheDialogAppearsAndCentredOnItsOwner) {
  QWidget owner;
  owner.setGeometry(100, 80, 800, 600);
  owner.show();
  CNoticeDlg dialog(&owner);
  dialog.SetMessage(QStringLiteral("로그인에 실패했습니다.\r\n\r\n프로그램을 종료합니다."));
  // The message is held back until the dialog is shown.
  EXPECT_TRUE(dialog.MessageLabel().text().isEmpty());
  dialog.show();
  // When the message is shown, its CRLF pairs become single LF line breaks.
  EXPECT_EQ(dialog.MessageLabel().text(), QStringLiteral("로그인에 실패했습니다.\n\n프로그램을 종료합니다."));
  EXPECT_EQ(dialog.frameGeometry().center(), owner.frameGeometry().center());
}

TEST_P(NoticeDlgTest, BlockedNoticeConfirmsAndClosesItself) {
  TALQErrDlg dialog;
  // Uploader uses skin kind 1 and Downloader uses skin kind 2.
  dialog.SetSkinKind(GetParam() == SkinProgram::Uploader ? 1 : 2);
  bool clicked = false;
  const int result = skintest::RunModal(dialog, [&] {
    if (clicked) return;
    clicked = true;
    EXPECT_EQ(dialog.size(), QSize(400, 340));
    EXPECT_EQ(dialog.FindSkinButton("BTN_CONFIRM")->geometry(), QRect(150, 158, 101, 42));
    // An unknown button name is not handled, and the call returns false.
    EXPECT_FALSE(dialog.OnSkinButtonClicked("BTN_OTHER"));
    Click(dialog, "BTN_CONFIRM");
  });
  EXPECT_EQ(result, kDialogOk);

  TALQErrDlg timed;
  timed.SetAutoCloseTime(100);
  EXPECT_EQ(skintest::RunModal(timed, [] {}), kDialogOk);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, NoticeDlgTest,
                         ::testing::Values(SkinProgram::Uploader, SkinProgram::Downloader),
                         [](const auto& info) {
                           // These names become the test-name suffixes, as in
                           // ButtonsAndKeysGiveTheirResults/Uploader.
                           return std::string(info.param == SkinProgram::Uploader ? "Uploader" : "Downloader");
                         });

}  // namespace
