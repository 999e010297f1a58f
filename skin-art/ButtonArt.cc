/*
 * Paints button strips. PushStrip fills a magenta canvas four frames wide and calls DrawFrame once
 * per state; the state number is both the frame's position and the index into ColoursFor's tables.
 * DrawFrame paints the border, the face and then a caption, a glyph or both. Once its painter has
 * closed, it cuts that frame's corners to magenta. CheckStrip follows the same pattern for its two
 * frames.
 */
#include "skin-art/ButtonArt.h"

#include <algorithm>
#include <cmath>

#include <QPainterPath>
#include <QPolygonF>

#include "skin-art/ArtKit.h"

namespace art {
namespace {

// The order must stay as it is: the values 0 to 3 index the four-entry colour arrays and place the
// frame in the strip.
enum State { kNormal, kHover, kPressed, kDisabled };

struct FaceColours {
  QColor border, face, caption;
};

// `state` must be 0 to 3. For Title and Danger the border equals the face, so no ring shows, and
// the disabled face is the plain frame colour.
FaceColours ColoursFor(ButtonLook look, int state) {
  switch (look) {
    case ButtonLook::Primary: {
      const QColor faces[] = {{52, 162, 241}, {84, 180, 248}, {30, 128, 200}, {176, 190, 204}};
      const QColor borders[] = {{33, 131, 205}, {52, 152, 226}, {20, 100, 164}, {160, 172, 186}};
      return {borders[state], faces[state], state == kDisabled ? QColor(236, 240, 244) : Qt::white};
    }
    case ButtonLook::Plain: {
      const QColor faces[] = {{255, 255, 255}, {238, 246, 254}, {216, 230, 244}, {240, 241, 243}};
      const QColor borders[] = {{190, 198, 208}, {52, 162, 241}, {40, 130, 200}, {214, 218, 224}};
      return {borders[state], faces[state], state == kDisabled ? QColor(170, 176, 184) : kText};
    }
    case ButtonLook::Title:
    case ButtonLook::Danger: {
      const QColor hover = look == ButtonLook::Danger ? QColor(214, 69, 65) : QColor(72, 92, 122);
      const QColor faces[] = {kFrame, hover, hover.darker(130), kFrame};
      return {faces[state], faces[state], state == kDisabled ? QColor(110, 122, 140) : Qt::white};
    }
  }
  // Reached only for a look value outside the enumerators; gives default-constructed colours.
  return {};
}

void DrawGlyph(QPainter& p, const QRectF& box, Glyph glyph, const QColor& colour) {
  const QPointF c = box.center();
  p.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  // The base lies at c.y() + dy - dir * 3 and the tip at c.y() + dy + dir * 4. For dir -1 and dy
  // 0, the base is 3 below the centre and the tip 4 above, so it points up. Afterwards it restores
  // a 2 px round pen and no brush, so later strokes draw outlines.
  auto triangle = [&](double dir, double dy) {  // dir -1 points up, +1 down
    QPolygonF t;
    t << QPointF(c.x() - 6, c.y() + dy - dir * 3) << QPointF(c.x() + 6, c.y() + dy - dir * 3)
      << QPointF(c.x(), c.y() + dy + dir * 4);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawPolygon(t);
    p.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
  };
  switch (glyph) {
    case Glyph::None:
      break;
    case Glyph::Close:
      p.drawLine(QPointF(c.x() - 5, c.y() - 5), QPointF(c.x() + 5, c.y() + 5));
      p.drawLine(QPointF(c.x() + 5, c.y() - 5), QPointF(c.x() - 5, c.y() + 5));
      break;
    case Glyph::Minimise:
      p.drawLine(QPointF(c.x() - 6, c.y() + 4), QPointF(c.x() + 6, c.y() + 4));
      break;
    case Glyph::Tray:  // a tray with an arrow into it
      p.drawLine(QPointF(c.x(), c.y() - 6), QPointF(c.x(), c.y() + 1));
      p.drawLine(QPointF(c.x() - 3, c.y() - 2), QPointF(c.x(), c.y() + 1));
      p.drawLine(QPointF(c.x() + 3, c.y() - 2), QPointF(c.x(), c.y() + 1));
      p.drawPolyline(QPolygonF() << QPointF(c.x() - 6, c.y() + 1) << QPointF(c.x() - 6, c.y() + 5)
                                 << QPointF(c.x() + 6, c.y() + 5) << QPointF(c.x() + 6, c.y() + 1));
      break;
    case Glyph::Top:
      p.drawLine(QPointF(c.x() - 6, c.y() - 5), QPointF(c.x() + 6, c.y() - 5));
      // With dy 2 the base sits at +5 and the tip at -2, below the bar at -5.
      triangle(-1, 2);
      break;
    case Glyph::Up:
      triangle(-1, 0);
      break;
    case Glyph::Down:
      triangle(1, 0);
      break;
    case Glyph::Bottom:
      // With dy -2 the base sits at -5 and the tip at +2, above the bar drawn at +5.
      triangle(1, -2);
      p.drawLine(QPointF(c.x() - 6, c.y() + 5), QPointF(c.x() + 6, c.y() + 5));
      break;
    case Glyph::Back:
      p.drawLine(QPointF(c.x() + 6, c.y()), QPointF(c.x() - 5, c.y()));
      p.drawLine(QPointF(c.x() - 5, c.y()), QPointF(c.x() - 1, c.y() - 4));
      p.drawLine(QPointF(c.x() - 5, c.y()), QPointF(c.x() - 1, c.y() + 4));
      break;
    case Glyph::Parent:
      p.drawLine(QPointF(c.x(), c.y() + 6), QPointF(c.x(), c.y() - 5));
      p.drawLine(QPointF(c.x(), c.y() - 5), QPointF(c.x() - 4, c.y() - 1));
      p.drawLine(QPointF(c.x(), c.y() - 5), QPointF(c.x() + 4, c.y() - 1));
      break;
    case Glyph::Star: {
      QPolygonF star;
      // Ten points alternate between radius 9 and radius 4 in steps of 36°. They start straight up
      // (-π/2 in y-down coordinates), which gives five tips. The brush is still empty, so the star
      // is an outline.
      for (int i = 0; i < 10; ++i) {
        const double r = i % 2 == 0 ? 9 : 4;
        const double a = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
      }
      p.drawPolygon(star);
      break;
    }
    case Glyph::Desktop:
      p.drawRoundedRect(QRectF(c.x() - 9, c.y() - 7, 18, 12), 1.5, 1.5);
      p.drawLine(QPointF(c.x() - 4, c.y() + 8), QPointF(c.x() + 4, c.y() + 8));
      break;
    case Glyph::Computer:
      p.drawRoundedRect(QRectF(c.x() - 8, c.y() - 8, 16, 11), 1.5, 1.5);
      p.drawRect(QRectF(c.x() - 9, c.y() + 5, 18, 3));
      break;
    case Glyph::Network:
      p.drawEllipse(c, 8.5, 8.5);
      p.drawEllipse(c, 3.5, 8.5);
      p.drawLine(QPointF(c.x() - 8.5, c.y()), QPointF(c.x() + 8.5, c.y()));
      break;
  }
}

void DrawFrame(QImage& strip, int index, int width, int height, const QString& caption,
               ButtonLook look, Glyph glyph, int state) {
  const QRect frame(index * width, 0, width, height);
  const FaceColours colours = ColoursFor(look, state);
  // For the other looks the radius scales with height up to 6: height 24 gives 6, height 16 gives
  // 4.
  const int radius = look == ButtonLook::Title || look == ButtonLook::Danger ? 4 : std::min(6, height / 4);
  {
    QPainter p(&strip);
    // Filling the whole frame with the border colour and then the face inset by 1 px, at radius -
    // 1, leaves a one-pixel border ring.
    p.fillRect(frame, colours.border);
    Smooth(p);
    p.setPen(Qt::NoPen);
    p.setBrush(colours.face);
    p.drawRoundedRect(QRectF(frame).adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    // A pressed button's content moves one pixel down and right.
    const QPoint shift = state == kPressed ? QPoint(1, 1) : QPoint(0, 0);
    // This depends on the enum order: Star, Desktop, Computer and Network come last, so any glyph
    // declared after Network would also take this layout.
    const bool place = glyph >= Glyph::Star;  // chooser place buttons: symbol above caption
    if (place) {
      // The symbol fills the top 24 px in a fixed blue for every state. The caption box runs from
      // y 28 to y 46, so the frame needs about that much height.
      DrawGlyph(p, QRectF(frame.x(), 4, width, 24).translated(shift), glyph, QColor(52, 120, 190));
      CentredText(p, QRect(frame.x(), 28, width, 18).translated(shift), caption, Font(12, true),
                  colours.caption);
    } else if (glyph != Glyph::None) {
      DrawGlyph(p, QRectF(frame).translated(shift), glyph, colours.caption);
    } else {
      // Frames at least 36 px high get a 15 px caption; shorter ones get 13 px.
      CentredText(p, frame.translated(shift), caption, Font(height >= 36 ? 15 : 13, true), colours.caption);
    }
  }
  // Runs after the painter's scope has closed. Because area and shape are both this frame, no
  // neighbouring frame is touched.
  CutOutside(strip, frame, frame, radius);
}

}  // namespace

QImage PushStrip(int frameWidth, int frameHeight, const QString& caption, ButtonLook look, Glyph glyph) {
  // The magenta fill is only a background: each DrawFrame repaints its own rectangle in full
  // before cutting it.
  QImage strip = Canvas(frameWidth * 4, frameHeight, QColor(kMagenta));
  for (int state = kNormal; state <= kDisabled; ++state) {
    DrawFrame(strip, state, frameWidth, frameHeight, caption, look, glyph, state);
  }
  return strip;
}

QImage CheckStrip(int frame) {
  QImage strip = Canvas(frame * 2, frame, QColor(kMagenta));
  for (int on = 0; on < 2; ++on) {
    const QRect box(on * frame, 0, frame, frame);
    {
      QPainter p(&strip);
      p.fillRect(box, on ? QColor(33, 131, 205) : QColor(160, 170, 182));
      Smooth(p);
      p.setPen(Qt::NoPen);
      p.setBrush(on ? kAccent : Qt::white);
      p.drawRoundedRect(QRectF(box).adjusted(1, 1, -1, -1), 2, 2);
      if (on) {
        p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The tick is laid out for a 16 px frame and scaled by s. At 16 px its points are (4, 8),
        // (7, 11) and (12, 5); at 24 px, with s = 1.5, they become (6, 12), (10.5, 16.5) and (18,
        // 7.5).
        const double s = frame / 16.0;
        p.drawPolyline(QPolygonF() << QPointF(box.x() + 4 * s, 8 * s) << QPointF(box.x() + 7 * s, 11 * s)
                                   << QPointF(box.x() + 12 * s, 5 * s));
      }
    }
    // Radius 3 against the face's radius of 2 inset by one pixel follows the same radius - 1
    // relation as push buttons.
    CutOutside(strip, box, box, 3);
  }
  return strip;
}

}  // namespace art
