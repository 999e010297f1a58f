/*
 * Tests SkinProgressEx's integer percent, its caption and how it renders. The percent cases match
 * (position - minimum) * 100 / (maximum - minimum) in integer arithmetic, for example 15 of 10 to
 * 20 gives 5 * 100 / 10 = 50, and 1 of 0 to 3 gives 33. An empty range gives 0. A caption passed
 * to SetPos replaces the percent text until a later call without one.
 */
#include "skin/SkinProgressEx.h"

#include <gtest/gtest.h>

#include "tests/skin/SkinTestSupport.h"

namespace {

TEST(SkinProgressExTest, PercentIsComputedInIntegers) {
  skintest::App();
  struct Case {
    int minimum, maximum, position, percent;
  } cases[] = {
      {0, 100, 29, 29},  // a double ratio times 100 gives 28.999...
      {0, 100, 57, 57}, {0, 100, 100, 100}, {0, 100, 0, 0}, {10, 20, 15, 50}, {0, 3, 1, 33},
      {0, 2000000000, 1999999999, 99}, {5, 5, 5, 0},  // an empty range shows 0, no division
  };
  for (const Case& c : cases) {
    // A fresh bar per case, so no range or position carries over.
    SkinProgressEx bar;
    bar.SetRange(c.minimum, c.maximum);
    bar.SetPos(c.position);
    EXPECT_EQ(bar.Percent(), c.percent) << c.position << " of " << c.minimum << ".." << c.maximum;
    EXPECT_EQ(bar.CaptionText(), QStringLiteral("%1%").arg(c.percent));
  }
}

TEST(SkinProgressExTest, OutOfRangePositionsAreIgnoredAndCaptionsReplaceThePercent) {
  skintest::App();
  SkinProgressEx bar;
  bar.SetPos(40, QStringLiteral("1.5 MB / 3.0 MB ( 40% )"));
  bar.SetPos(101, QStringLiteral("ignored"));
  // 101 and -1 lie outside the default 0 to 100 range, so both are ignored along with their
  // caption.
  bar.SetPos(-1);
  EXPECT_EQ(bar.Pos(), 40);
  EXPECT_EQ(bar.CaptionText(), QStringLiteral("1.5 MB / 3.0 MB ( 40% )"));
  bar.SetPos(100);
  EXPECT_EQ(bar.CaptionText(), QStringLiteral("100%"));
  // At 100 % the fill covers the whole given width.
  EXPECT_EQ(bar.FillWidth(200), 200);
}

TEST(SkinProgressExTest, HalfBarIsBlueThenGreyWithWhiteCaptionOnBoth) {
  skintest::App();
  QWidget parent;
  parent.resize(260, 60);
  SkinProgressEx bar;
  bar.Create(QRect(10, 10, 200, 22), &parent);
  bar.SetPos(50);
  // The render covers the bar alone, so pixel x values count from the bar's left edge, not the
  // parent's.
  const QImage shot = skintest::Render(bar);
  const QRgb blue = qRgb(52, 162, 241), grey = qRgb(204, 204, 204);
  EXPECT_EQ(shot.pixel(10, 4), blue);
  EXPECT_EQ(shot.pixel(97, 4), blue);
  // 50 % of 200 puts the fill edge near x 100: x 97 is still blue and x 102 is grey.
  EXPECT_EQ(shot.pixel(102, 4), grey);
  EXPECT_EQ(shot.pixel(190, 4), grey);
  EXPECT_EQ(shot.pixel(100, 0), qRgb(182, 182, 182));  // the border
  // "50%" straddles the edge of the fill: white over both parts.
  EXPECT_GT(skintest::Count(shot, QRect(80, 3, 19, 16), [](QRgb p) { return qRed(p) > 150; }), 3);
  EXPECT_GT(skintest::Count(shot, QRect(101, 3, 19, 16), skintest::Whiteish), 3);
}

}  // namespace
