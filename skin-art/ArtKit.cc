/*
 * Implements the shared drawing helpers: fonts, an opaque canvas, the rounded-corner test and cut,
 * and the title bar. CutOutside asks InsideRounded about each pixel and writes magenta straight
 * into the scanlines. Callers in these files close their QPainter's scope before calling it.
 */
#include "skin-art/ArtKit.h"

namespace art {

QFont Font(int pixels, bool bold, const QString& family) {
  QFont font(family);
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

QImage Canvas(int width, int height, const QColor& fill) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(fill);
  return image;
}

// Clamps the pixel centre to the inner rectangle (shape shrunk by radius) and tests its distance
// to that point. For shape (0, 0, 20, 20) and radius 6, the inner box is 6..14. Pixel (0, 0) has
// centre 0.5 and lies 5.5 from 6 on each axis, so 60.5 > 36 and it is outside. Pixel (3, 3) gives
// 12.5 ≤ 36, so it is inside. With radius 0 every pixel of the shape is inside.
bool InsideRounded(const QRect& shape, int radius, int x, int y) {
  if (!shape.contains(x, y)) return false;
  const double px = x + 0.5, py = y + 0.5;
  // QRect::right() is left + width - 1, so the + 1 gives the true outer edge.
  const double left = shape.left() + radius, right = shape.right() + 1 - radius;
  const double top = shape.top() + radius, bottom = shape.bottom() + 1 - radius;
  const double cx = px < left ? left : (px > right ? right : px);
  const double cy = py < top ? top : (py > bottom ? bottom : py);
  const double dx = px - cx, dy = py - cy;
  return dx * dx + dy * dy <= double(radius) * radius;
}

void CutOutside(QImage& image, const QRect& area, const QRect& shape, int radius) {
  // Clipping to the image keeps the scanLine and row indices in range.
  const QRect clipped = area & image.rect();
  for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
    // Treating a row as QRgb words relies on a 32-bit pixel format, such as Canvas's Format_RGB32.
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = clipped.left(); x <= clipped.right(); ++x) {
      if (!InsideRounded(shape, radius, x, y)) row[x] = kMagenta;
    }
  }
}

void Smooth(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
}

void CentredText(QPainter& painter, const QRect& box, const QString& text, const QFont& font,
                 const QColor& colour) {
  painter.setFont(font);
  painter.setPen(colour);
  painter.drawText(box, Qt::AlignCenter, text);
}

void TitleBar(QPainter& painter, int width, int height, const QString& title) {
  painter.fillRect(QRect(0, 0, width, height), kFrame);
  painter.fillRect(QRect(0, height - 2, width, 2), kAccent);
  painter.setFont(Font(14, true));
  painter.setPen(kTitleText);
  painter.drawText(QRect(18, 0, width - 36, height - 2), Qt::AlignVCenter | Qt::AlignLeft, title);
}

}  // namespace art
