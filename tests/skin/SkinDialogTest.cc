/*
 * Drives CSkinDialog through the fixture's RecordingDialog, which holds a shown 300 by 200 plain
 * skin before each test starts. The tests cover how a skin picture sizes, masks and centres the
 * window. They cover how buttons are found, moved and placed by name, and how presses are split
 * between dragging the window and clicking a button. They also cover how Escape, Return and timers
 * drive the dialog. Clicks are observed through the fixture's recorded click list.
 */
#include "skin/SkinDialog.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "skin/ShapeRegion.h"
#include "tests/skin/SkinDialogTestFixture.h"

namespace {

// An empty subclass, so TEST_F has a fixture name in this file while all setup stays in
// SkinDialogTestBase.
class SkinDialogTest : public skintest::SkinDialogTestBase {};

TEST_F(SkinDialogTest, SkinSizesShapesAndCentresTheWindow) {
  QImage skin(120, 80, QImage::Format_RGB32);
  skin.fill(qRgb(40, 40, 40));
  // Five exact-magenta pixels at x 0 to 4 of the top row; the mask must leave them out, and the
  // probe at (2, 0) checks one of them.
  for (int i = 0; i < 5; ++i) skin.setPixel(i, 0, qRgb(255, 0, 255));  // cut corner
  dialog.SetSkin(skin);
  EXPECT_EQ(dialog.size(), QSize(120, 80));
  EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
  // The XOR of two regions is empty only when they cover the same pixels, so the window mask must
  // equal the region built from the skin.
  EXPECT_TRUE(dialog.mask().xored(RegionFromBitmap(skin)).isEmpty());
  EXPECT_FALSE(dialog.mask().contains(QPoint(2, 0)));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Centring uses integer halves of the spare space: on a 1920 by 1080 screen at the origin, x is
  // (1920 - 120) / 2 = 900 and y is (1080 - 80) / 2 = 500.
  EXPECT_EQ(dialog.pos(), QPoint(screen.x() + (screen.width() - 120) / 2, screen.y() + (screen.height() - 80) / 2));
}

TEST_F(SkinDialogTest, AllMagentaSkinHidesEveryPixel) {
  QImage skin(50, 50, QImage::Format_RGB32);
  // Green is 10, not 0, yet the test expects an empty region, so colours this close to magenta
  // also count as transparent.
  skin.fill(qRgb(255, 10, 255));
  dialog.SetSkin(skin);
  EXPECT_TRUE(dialog.SkinRegion().isEmpty());
  EXPECT_TRUE((dialog.mask() & dialog.rect()).isEmpty());
}

TEST_F(SkinDialogTest, MissingPictureKeepsSizeAndPlace) {
  const QRect before = dialog.geometry();
  // An id with no picture: geometry must stay as it was and the background must read as null.
  dialog.SetSkin(9999);
  EXPECT_EQ(dialog.geometry(), before);
  EXPECT_TRUE(dialog.Background().isNull());
}

TEST_F(SkinDialogTest, PlaceSkinButtonFlags) {
  // The fixture's Add makes strips 20 pixels tall, so the third argument fixes the width.
  Add("ANCHOR", false, 40);  // 40 x 20
  Add("B", false, 30);       // 30 x 20
  struct Case {
    int flags;
    // Expected spots for the anchor at (100, 50) and a gap of 5: right gives 100 + 40 + 5 = 145,
    // left gives 100 - 30 - 5 = 65, and below gives y 50 + 20 + 5 = 75 at the anchor's x. Flags 6
    // land like below, and 0 puts B at the origin.
    QPoint expected;
  } cases[] = {
      {CSkinDialog::kPlaceRight, {145, 50}}, {CSkinDialog::kPlaceLeft, {65, 50}},
      {CSkinDialog::kPlaceBelow, {100, 75}}, {3, {145, 50}},  // right wins over left
      {6, {100, 75}},                        {0, {0, 0}},
  };
  for (const Case& c : cases) {
    // Both buttons are reset on each pass, so one placement never feeds the next.
    dialog.MoveSkinButton("ANCHOR", 100, 50);
    dialog.MoveSkinButton("B", 7, 7);
    dialog.PlaceSkinButton("B", "ANCHOR", c.flags, 5);
    EXPECT_EQ(dialog.FindSkinButton("B")->geometry(), QRect(c.expected, QSize(30, 20))) << c.flags;
  }
  dialog.MoveSkinButton("B", 7, 7);
  // With an unknown anchor, B must stay where it was put.
  dialog.PlaceSkinButton("B", "NO_SUCH_ANCHOR", CSkinDialog::kPlaceRight, 5);
  EXPECT_EQ(dialog.FindSkinButton("B")->pos(), QPoint(7, 7));
}

TEST_F(SkinDialogTest, ByNameOperationsReachTheFirstButtonAndIgnoreUnknownNames) {
  // Two buttons share one name; every by-name call below must reach only the one added first.
  CSkinButton* first = Add("SAME", true);
  CSkinButton* second = Add("SAME", true);
  dialog.SetSkinButtonCheck("SAME", true);
  dialog.EnableSkinButton("SAME", false);
  dialog.MoveSkinButton("SAME", 30, 40);
  EXPECT_TRUE(first->Check());
  EXPECT_FALSE(second->Check());
  EXPECT_FALSE(first->isEnabled());
  EXPECT_TRUE(second->isEnabled());
  EXPECT_EQ(first->pos(), QPoint(30, 40));
  EXPECT_NE(second->pos(), QPoint(30, 40));
  dialog.ShowSkinButton("SAME", false);
  EXPECT_TRUE(first->isHidden());

  // An unknown name reads as unchecked.
  EXPECT_FALSE(dialog.GetSkinButtonCheck("NOBODY"));
  dialog.SetSkinButtonCheck("NOBODY", true);  // nothing happens
  dialog.ShowSkinButton("same", false);       // names are case-sensitive
  // The second button stays shown: the earlier hide reached only the first, and the lower-case
  // name matched nothing.
  EXPECT_FALSE(second->isHidden());
}

TEST_F(SkinDialogTest, ClickIndexOutsideTheButtonsIsRejected) {
  Add("ONLY");
  // The only button is index 0; the call returns the fixture's answer, which is true by default.
  EXPECT_TRUE(dialog.OnSkinButtonClickedByIndex(0));
  EXPECT_THROW(dialog.OnSkinButtonClickedByIndex(1), std::out_of_range);
  EXPECT_THROW(dialog.OnSkinButtonClickedByIndex(-1), std::out_of_range);
  // The thrown calls recorded nothing, so only the index-0 click is in the list.
  ASSERT_EQ(dialog.clicks.size(), 1u);
}

TEST_F(SkinDialogTest, PressOnTheBackgroundDragsAndPressOnAButtonClicks) {
  Add("BTN");
  dialog.MoveSkinButton("BTN", 200, 150);
  const QPoint start = dialog.pos();
  // A press at (20, 20) on the background and a move to (50, 40) must move the window by the same
  // (30, 20).
  QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(20, 20));
  QTest::mouseMove(&dialog, QPoint(50, 40));
  QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(50, 40));
  // The move can land after queued events, so the check polls; on failure it prints the position
  // reached.
  ASSERT_TRUE(skintest::WaitFor([&] { return dialog.pos() == start + QPoint(30, 20); }))
      << dialog.pos().x() << "," << dialog.pos().y();

  const QPoint moved = dialog.pos();
  CSkinButton* button = dialog.FindSkinButton("BTN");
  // A press and a short move inside a button must click it, not drag the window.
  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(button, QPoint(8, 9));
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(8, 9));
  QApplication::processEvents();
  EXPECT_EQ(dialog.pos(), moved);
  EXPECT_EQ(dialog.clicks.size(), 1u);
}

TEST_F(SkinDialogTest, EnterAcceptsEscapeCancelsAndTimersFireById) {
  // The fixture's OnTimer records the id and kills the timer, so a single 7 is expected.
  dialog.SetTimer(7, 10);
  ASSERT_TRUE(skintest::WaitFor([&] { return !dialog.timerIds.empty(); }));
  EXPECT_EQ(dialog.timerIds, std::vector<int>{7});
  // The long delay keeps timer 7 pending, so the key below must be what stops it.
  dialog.SetTimer(7, 60000);
  ASSERT_TRUE(dialog.HasTimer(7));
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_EQ(dialog.result(), kDialogCancel);
  EXPECT_FALSE(dialog.HasTimer(7));  // an ended dialog keeps no timers
  // The dialog is shown again so the Return key reaches it after Escape ended it.
  dialog.show();
  QTest::keyClick(&dialog, Qt::Key_Return);
  EXPECT_EQ(dialog.result(), kDialogOk);
}

}  // namespace
