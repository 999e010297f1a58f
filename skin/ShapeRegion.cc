/*
 * Two magenta tests serve two uses. The window shape tolerates green up to 16, while button faces
 * clear only exact magenta, so a pixel of 255, 10, 255 is cut from a window but stays opaque on a
 * button.
 */
#include "skin/ShapeRegion.h"

#include <vector>

bool IsShapeTransparent(QRgb pixel) {
  return qRed(pixel) == 255 && qBlue(pixel) == 255 && qGreen(pixel) <= 16;
}

QRegion RegionFromBitmap(const QImage& image) {
  if (image.isNull()) return {};
  const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
  std::vector<QRect> rects;         // y-x banded, as QRegion::setRects wants
  std::vector<int> previousRuns;    // x0, x1 pairs of the band being extended
  size_t bandStart = 0;
  std::vector<int> runs;
  for (int y = 0; y < pixels.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    runs.clear();
    for (int x = 0; x < pixels.width();) {
      while (x < pixels.width() && IsShapeTransparent(row[x])) ++x;
      const int start = x;
      while (x < pixels.width() && !IsShapeTransparent(row[x])) ++x;
      if (x > start) {
        runs.push_back(start);
        runs.push_back(x);
      }
    }
    // A row equal to the one before only lowers the bottom of its band's rectangles; an empty row
    // never extends a band, and the next row starts a fresh one.
    if (y > 0 && !runs.empty() && runs == previousRuns) {
      for (size_t i = bandStart; i < rects.size(); ++i) rects[i].setBottom(y);
      continue;
    }
    bandStart = rects.size();
    for (size_t i = 0; i < runs.size(); i += 2) rects.emplace_back(QPoint(runs[i], y), QPoint(runs[i + 1] - 1, y));
    previousRuns.swap(runs);
  }
  QRegion region;
  if (!rects.empty()) region.setRects(rects.data(), int(rects.size()));
  return region;
}

QImage WithMagentaTransparent(const QImage& image) {
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      if ((row[x] & 0x00ffffff) == 0x00ff00ff) row[x] = 0;
    }
  }
  return out;
}
