/*
 * Tests skin buttons: the frame picked for each state, how a picture strip is cut into frames, and
 * how clicks reach the owning dialog. ChooseFrame is a pure static function, so its table runs
 * without any widgets. The other cases use the SkinDialogTestBase fixture, whose Add makes a
 * button from a test strip. The fixture also records each click in dialog.clicks, along with the
 * check state at that moment, and can call an onClick hook. Pixels are read back through Render
 * and compared against kFrameColours.
 */
#include "skin/SkinButton.h"

#include <gtest/gtest.h>

#include "tests/skin/SkinDialogTestFixture.h"

namespace {

using skintest::kFrameColours;
using skintest::Render;

// Push buttons pick among normal, hover, pressed and disabled, while check buttons pick on or off
// from the check state alone.
TEST(SkinButtonFrameTest, PictureChosenForEachState) {
  struct Case {
    bool check, checked, hover, down, enabled;
    int frame;
  } cases[] = {
      // push button
      {false, false, false, false, true, CSkinButton::kNormal},
      {false, false, true, false, true, CSkinButton::kHover},
      {false, false, true, true, true, CSkinButton::kPressed},
      {false, false, false, false, false, CSkinButton::kDisabled},
      {false, true, false, false, true, CSkinButton::kPressed},  // checked shows pressed...
      {false, true, true, false, true, CSkinButton::kHover},     // ...until the cursor is on it
      {false, true, false, false, false, CSkinButton::kPressed},
      // check button: only the check state counts
      {true, false, true, true, false, CSkinButton::kOff},
      {true, true, false, false, true, CSkinButton::kOn},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CSkinButton::ChooseFrame(c.check, c.checked, c.hover, c.down, c.enabled), c.frame)
        << c.check << c.checked << c.hover << c.down << c.enabled;
  }
}

class SkinButtonTest : public skintest::SkinDialogTestBase {};

TEST_F(SkinButtonTest, StripIsCutIntoEqualFrames) {
  // The strip is cropped to 405 px. A push button divides it into four frames, 405 / 4 = 101, and
  // a check button into two, 405 / 2 = 202.
  CSkinButton* push = dialog.AddSkinButton(skintest::TestStrip(101, 42, 4).copy(0, 0, 405, 42), "PUSH", false);
  CSkinButton* check = dialog.AddSkinButton(skintest::TestStrip(101, 42, 4).copy(0, 0, 405, 42), "CHECK", true);
  EXPECT_EQ(push->FrameSize(), QSize(101, 42));
  EXPECT_EQ(check->FrameSize(), QSize(202, 42));
  // Frame index 3 is the disabled frame, and it is painted in the fourth test colour.
  EXPECT_EQ(push->FramePicture(CSkinButton::kDisabled).toImage().pixel(50, 20), kFrameColours[3]);
  // Id 9999 has no picture, so the button gets an empty frame size instead of failing.
  CSkinButton* missing = dialog.AddSkinButton(9999, "NONE", false);
  EXPECT_EQ(missing->FrameSize(), QSize());  // no picture: nothing drawn
}

TEST_F(SkinButtonTest, CheckButtonTogglesBeforeTheDialogHearsOfTheClick) {
  Add("CHK_CLOSE", true);
  dialog.MoveSkinButton("CHK_CLOSE", 10, 10);
  CSkinButton* button = dialog.FindSkinButton("CHK_CLOSE");
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(dialog.clicks.size(), 2u);
  EXPECT_EQ(dialog.clicks[0].name, "CHK_CLOSE");
  // The first click already sees the button checked, because it toggles before the dialog is told.
  EXPECT_TRUE(dialog.clicks[0].checkAtClick);
  EXPECT_FALSE(dialog.clicks[1].checkAtClick);
  EXPECT_FALSE(button->Check());
}

TEST_F(SkinButtonTest, ReleaseOutsideTheButtonIsNoClick) {
  CSkinButton* button = Add("BTN_UP");
  dialog.MoveSkinButton("BTN_UP", 10, 10);
  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(button->CurrentFrame(), CSkinButton::kPressed);
  QTest::mouseMove(button, QPoint(80, 80));
  // Dragging the cursor off the button clears the pressed frame, so the release outside counts as
  // no click.
  EXPECT_NE(button->CurrentFrame(), CSkinButton::kPressed);  // dragged off: no longer down
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(80, 80));
  EXPECT_TRUE(dialog.clicks.empty());
}

TEST_F(SkinButtonTest, HoverFollowsTheCursorAndClearsOnLeaving) {
  CSkinButton* button = Add("BTN_MIN");
  dialog.MoveSkinButton("BTN_MIN", 100, 100);
  QTest::mouseMove(&dialog, QPoint(10, 10));
  QTest::mouseMove(&dialog, QPoint(110, 105));
  // Hover comes from enter events, which may arrive later, so it is polled for up to 2 s.
  ASSERT_TRUE(skintest::WaitFor([&] { return button->Hover(); }, 2000));
  QTest::mouseMove(&dialog, QPoint(115, 108));
  EXPECT_EQ(button->CurrentFrame(), CSkinButton::kHover);
  // The point (120, 110) is inside the button placed at (100, 100).
  EXPECT_EQ(Render(dialog).pixel(120, 110), kFrameColours[CSkinButton::kHover]);
  QTest::mouseMove(&dialog, QPoint(250, 180));
  ASSERT_TRUE(skintest::WaitFor([&] { return !button->Hover(); }, 2000));
  EXPECT_EQ(Render(dialog).pixel(120, 110), kFrameColours[CSkinButton::kNormal]);
}

TEST_F(SkinButtonTest, ExactMagentaShowsTheDialogAndNearMagentaIsDrawn) {
  Add("BTN_X");
  dialog.MoveSkinButton("BTN_X", 50, 60);
  const QImage shot = Render(dialog);
  // At button-local (1, 1) the pixel is exactly magenta, so the dialog background shows through;
  // one pixel to the right, the near-magenta pixel is drawn as it is.
  EXPECT_EQ(shot.pixel(51, 61), skintest::kBackground);
  EXPECT_EQ(shot.pixel(52, 61), qRgb(255, 8, 255));
  EXPECT_EQ(shot.pixel(60, 70), kFrameColours[CSkinButton::kNormal]);
}

TEST_F(SkinButtonTest, DisabledAndCheckedPushButtonsShowTheirPictures) {
  Add("BTN_STOP");
  dialog.MoveSkinButton("BTN_STOP", 10, 10);
  dialog.EnableSkinButton("BTN_STOP", false);
  EXPECT_EQ(Render(dialog).pixel(20, 20), kFrameColours[CSkinButton::kDisabled]);
  dialog.EnableSkinButton("BTN_STOP", true);
  dialog.SetSkinButtonCheck("BTN_STOP", true);
  // A checked push button shows its pressed frame when the cursor is not on it.
  EXPECT_EQ(Render(dialog).pixel(20, 20), kFrameColours[CSkinButton::kPressed]);
}

TEST_F(SkinButtonTest, ClearingTheSkinFromAClickHandlerIsSafe) {
  Add("BTN_A");
  dialog.MoveSkinButton("BTN_A", 10, 10);
  QPointer<CSkinButton> button = dialog.FindSkinButton("BTN_A");
  // The hook clears the whole skin, including the button being clicked, while that button is still
  // handling the click.
  dialog.onClick = [&](const QString&) { dialog.ClearSkin(); };
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
  // This flushes the deferred deletes, so the QPointer shows whether the button was really
  // destroyed.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(button.isNull());
  // Buttons added afterwards are numbered from 0 again and dispatch to themselves.
  dialog.onClick = nullptr;
  CSkinButton* next = Add("BTN_B");
  // Indexes start again from 0 after ClearSkin.
  EXPECT_EQ(next->Index(), 0);
  dialog.MoveSkinButton("BTN_B", 10, 10);
  QTest::mouseClick(next, Qt::LeftButton, {}, QPoint(5, 5));
  // The first entry is BTN_A's click, recorded before the hook cleared the skin, so the new
  // button's click is the second.
  ASSERT_EQ(dialog.clicks.size(), 2u);
  EXPECT_EQ(dialog.clicks[1].name, "BTN_B");
}

}  // namespace
