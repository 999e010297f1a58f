/*
 * Tests how CLabel draws, takes input and sets fonts on a skinned dialog, and tests the font
 * helpers it relies on. The fixture gives the dialog a solid 300x120 skin of colour (30, 90, 160),
 * so any pixel of another colour must come from a label. Render captures the dialog. Count tallies
 * the pixels in a rectangle that match a predicate such as Dark or Whiteish.
 */
#include "skin/Label.h"

#include <gtest/gtest.h>

#include <QTest>

#include "skin/SkinDialog.h"
#include "skin/SkinFonts.h"
#include "tests/skin/SkinTestSupport.h"

namespace {

using skintest::Render;

class LabelTest : public ::testing::Test, protected skintest::WithApp {
 protected:
  void SetUp() override {
    skintest::App();
    QImage skin(300, 120, QImage::Format_RGB32);
    skin.fill(qRgb(30, 90, 160));
    dialog.SetSkin(skin);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }

  CSkinDialog dialog;
};

TEST_F(LabelTest, RoundedBoxHasRoundLeftCornersSquareRightOnesAndBlackText) {
  CLabel label(&dialog);
  label.setGeometry(10, 10, 200, 20);
  label.SetBkColor(QColor(240, 240, 240));
  label.SetRoundedBackground(7);
  label.SetText(QStringLiteral(" /home/user/다운로드"));
  label.show();
  // Cropping to the label's geometry makes the coordinates label-local: (0, 0) to (199, 19) for
  // this 200x20 label.
  const QImage shot = Render(dialog).copy(label.geometry());
  const QRgb border = qRgb(170, 170, 170), skin = qRgb(30, 90, 160);
  // With a corner radius of 7, the corner pixel falls outside the arc, so the skin shows through.
  EXPECT_EQ(shot.pixel(0, 0), skin);    // cut by the top-left arc
  EXPECT_EQ(shot.pixel(0, 19), skin);   // and the bottom-left arc
  // The right corners are square, so they keep the grey border (170, 170, 170) rather than the
  // skin.
  EXPECT_EQ(shot.pixel(199, 0), border);
  EXPECT_EQ(shot.pixel(199, 19), border);
  EXPECT_EQ(shot.pixel(100, 0), border);
  EXPECT_EQ(shot.pixel(0, 10), border);
  // Just inside the right border is the fill colour that was set above.
  EXPECT_EQ(shot.pixel(195, 10), qRgb(240, 240, 240));
  // The leading space in the text still leaves it left-aligned, so dark text pixels fall in the
  // left half and none in x 150–195.
  EXPECT_GT(skintest::Count(shot, QRect(2, 2, 100, 16), skintest::Dark), 10);  // text at the left...
  EXPECT_EQ(skintest::Count(shot, QRect(150, 2, 45, 16), skintest::Dark), 0);   // ...not at the right
}

TEST_F(LabelTest, NewTextLeavesNoTraceOfTheOldOnAHollowLabel) {
  CLabel label(&dialog);
  label.setGeometry(10, 40, 280, 30);
  // A hollow label paints no box, so the skin behind it must be redrawn when the text changes.
  label.SetHollowBackground(true);
  label.SetTextColor(Qt::white);
  label.SetFontSize(-13);
  label.SetText(QStringLiteral("전송이 완료되지 않은 파일이 있습니다"));
  label.show();
  // This is a precondition: the long text has to reach the right part of the label (x 150–290)
  // before the shorter text replaces it.
  ASSERT_GT(skintest::Count(Render(dialog), QRect(150, 40, 140, 30), skintest::Whiteish), 0);
  label.SetText(QStringLiteral("완료"));
  const QImage shot = Render(dialog);
  EXPECT_EQ(skintest::Count(shot, QRect(150, 40, 140, 30), skintest::Whiteish), 0);
  // The point (200, 55) lies inside the label's rectangle (10..290, 40..70) and shows the skin
  // colour, not a filled background.
  EXPECT_EQ(shot.pixel(200, 55), qRgb(30, 90, 160));  // the skin, not a filled box
}

TEST_F(LabelTest, ClickableLabelReportsItsIdAndPlainLabelsLetTheDialogDrag) {
  CLabel caption(&dialog), plain(&dialog);
  caption.setGeometry(10, 10, 60, 20);
  plain.setGeometry(10, 50, 60, 20);
  int clickedId = 0;
  caption.SetLinkCursor();
  // The id given here is the value the handler receives on a click.
  caption.SetClickHandler(1016, [&](int id) { clickedId = id; });
  caption.show();
  plain.show();
  EXPECT_EQ(caption.cursor().shape(), Qt::PointingHandCursor);

  // The start position is recorded to show that a press-drag-release on the clickable caption
  // counts as a click and does not move the dialog.
  const QPoint start = dialog.pos();
  QTest::mousePress(&caption, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(&caption, QPoint(30, 15));
  QTest::mouseRelease(&caption, Qt::LeftButton, {}, QPoint(30, 15));
  EXPECT_EQ(clickedId, 1016);
  EXPECT_EQ(dialog.pos(), start);

  QTest::mousePress(&plain, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(&plain, QPoint(25, 15));
  QTest::mouseRelease(&plain, Qt::LeftButton, {}, QPoint(25, 15));
  // The plain label passes the drag on to the dialog, which moves by the mouse travel (25-5, 15-5)
  // = (20, 10); the move can land later, so it is polled.
  EXPECT_TRUE(skintest::WaitFor([&] { return dialog.pos() == start + QPoint(20, 10); }));
}

TEST_F(LabelTest, FontSettersUseKoreanFontsAndWindowsLineBreaksBreakLines) {
  CLabel label(&dialog);
  label.SetFontSize(-13);
  // Face names are substituted, so "consolas" becomes NanumGothicCoding, as the next checks show.
  label.SetFontName(QStringLiteral("consolas"));
  label.SetFontBold();
  // A negative logical height of -13 becomes a pixel size of 13.
  EXPECT_EQ(label.font().pixelSize(), 13);
  EXPECT_EQ(label.font().weight(), QFont::Bold);
  EXPECT_EQ(label.font().family(), QStringLiteral("NanumGothicCoding"));
  label.SetFontName(QStringLiteral("명조"));
  EXPECT_EQ(label.font().family(), QStringLiteral("NanumMyeongjo"));
  label.SetText(QStringLiteral("a\r\nb"));
  // The widget shows the text with LF line breaks, while Text() returns the CRLF string exactly as
  // it was set.
  EXPECT_EQ(label.text(), QStringLiteral("a\nb"));
  EXPECT_EQ(label.Text(), QStringLiteral("a\r\nb"));
}

TEST(SkinFontsTest, FacesAndHeights) {
  struct Case {
    const char* face;
    const char* family;
  } cases[] = {{"돋움", "NanumGothic"}, {"Arial", "NanumGothic"}, {"MS Shell Dlg", "NanumGothic"},
               {"명조", "NanumMyeongjo"}, {"Consolas", "NanumGothicCoding"}, {"DejaVu Sans", "DejaVu Sans"}};
  for (const Case& c : cases) EXPECT_EQ(SubstituteFontFamily(QString::fromUtf8(c.face)), QString::fromUtf8(c.family));
  EXPECT_EQ(PixelSizeFromLogicalHeight(-12), 12);
  // A negative height is taken as a pixel size as it stands, while a positive one is a cell
  // height; 13 becomes 11.
  EXPECT_EQ(PixelSizeFromLogicalHeight(13), 11);  // a cell height includes the leading
}

}  // namespace
