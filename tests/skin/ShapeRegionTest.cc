/*
 * Tests the helpers that turn a skin bitmap into a window shape. A pixel is cut from the shape
 * when red and blue are 255 and green is at most 16. RegionFromBitmap returns the union of the
 * kept pixels, with nothing for a null image. WithMagentaTransparent is stricter and clears only
 * exact (255, 0, 255). Filled builds solid RGB32 images, and SameArea compares regions as point
 * sets.
 */
#include "skin/ShapeRegion.h"

#include <gtest/gtest.h>

namespace {

QImage Filled(int w, int h, QRgb colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// Two regions cover the same points exactly when their symmetric difference is empty, whatever
// rectangles they are built from.
bool SameArea(const QRegion& a, const QRegion& b) { return a.xored(b).isEmpty(); }

TEST(ShapeRegionTest, TransparencyRuleForWindowShapes) {
  struct Case {
    QRgb pixel;
    bool transparent;
  } cases[] = {
      {qRgb(255, 0, 255), true},   {qRgb(255, 16, 255), true},  {qRgb(255, 17, 255), false},
      {qRgb(254, 0, 255), false},  {qRgb(255, 0, 254), false},  {qRgb(0, 0, 0), false},
      {qRgb(255, 255, 255), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsShapeTransparent(c.pixel), c.transparent)
        << qRed(c.pixel) << "," << qGreen(c.pixel) << "," << qBlue(c.pixel);
  }
}

TEST(ShapeRegionTest, CornersAndToleranceCutFromTheShape) {
  // This is a 6x4 opaque image, with one test pixel set in each corner.
  QImage image = Filled(6, 4, qRgb(10, 20, 30));
  image.setPixel(0, 0, qRgb(255, 0, 255));
  image.setPixel(5, 0, qRgb(255, 16, 255));  // within the tolerance: cut
  image.setPixel(0, 3, qRgb(255, 17, 255));  // just outside it: kept
  // A green of 8 is within the tolerance, so this corner is cut too.
  image.setPixel(5, 3, qRgb(255, 8, 255));
  const QRegion region = RegionFromBitmap(image);
  QRegion expected(0, 0, 6, 4);
  expected -= QRegion(0, 0, 1, 1);
  expected -= QRegion(5, 0, 1, 1);
  expected -= QRegion(5, 3, 1, 1);
  EXPECT_TRUE(SameArea(region, expected));
  // A green of 17 is one over the limit, so this corner stays in the shape.
  EXPECT_TRUE(region.contains(QPoint(0, 3)));
}

TEST(ShapeRegionTest, AllMagentaIsEmptyAndNoMagentaIsTheFullRectangle) {
  EXPECT_TRUE(RegionFromBitmap(Filled(40, 30, qRgb(255, 0, 255))).isEmpty());
  EXPECT_TRUE(SameArea(RegionFromBitmap(Filled(40, 30, qRgb(1, 2, 3))), QRegion(0, 0, 40, 30)));
  // A null image gives an empty region rather than failing.
  EXPECT_TRUE(RegionFromBitmap(QImage()).isEmpty());
}

TEST(ShapeRegionTest, ManyRunsAndRepeatedRowsGiveTheUnionOfAllRuns) {
  // 150 runs a row over 40 rows, with blocks of equal rows and rows that differ.
  QImage image = Filled(300, 40, qRgb(255, 0, 255));
  QRegion expected;
  for (int y = 0; y < 40; ++y) {
    // Rows 0–6 fill the even columns, rows 7–13 the odd ones, and so on, which gives 150 one-pixel
    // runs per row across 300 columns.
    const int shift = (y / 7) % 2;  // rows change every seven lines
    if (y == 20) continue;          // one fully transparent row
    for (int x = shift; x < 300; x += 2) {
      image.setPixel(x, y, qRgb(0, 128, 0));
      expected += QRect(x, y, 1, 1);
    }
  }
  EXPECT_TRUE(SameArea(RegionFromBitmap(image), expected));
}

TEST(ShapeRegionTest, ButtonFacesAreTransparentOnlyWhereExactlyMagenta) {
  QImage image = Filled(3, 1, qRgb(255, 0, 255));
  image.setPixel(1, 0, qRgb(255, 8, 255));
  image.setPixel(2, 0, qRgb(4, 5, 6));
  const QImage face = WithMagentaTransparent(image);
  EXPECT_EQ(qAlpha(face.pixel(0, 0)), 0);
  // A green of 8 stays opaque here, although the same pixel would be cut from a window shape.
  EXPECT_EQ(face.pixel(1, 0), qRgba(255, 8, 255, 255));
  EXPECT_EQ(face.pixel(2, 0), qRgba(4, 5, 6, 255));
}

}  // namespace
