// Drawing helpers shared by every skin picture. A picture's transparent parts are
// exact magenta (255, 0, 255) with hard edges: anything drawn with antialiasing stays
// at least one pixel away from them, so no blended pink pixel ever touches the cut.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

namespace art {

inline constexpr QRgb kMagenta = 0xffff00ff;

// The palette of the whole skin.
inline const QColor kFrame{38, 52, 74};        // outer frame and title bar
inline const QColor kTitleText{255, 255, 255};
inline const QColor kBody{246, 248, 250};       // dialog body
inline const QColor kPanelLine{214, 220, 228};  // thin lines of panels
inline const QColor kAccent{52, 162, 241};      // the blue of bars and checked options
inline const QColor kText{51, 56, 64};
inline const QColor kMutedText{112, 120, 132};

// A Korean font from fonts-nanum; `pixels` is the character height.
QFont Font(int pixels, bool bold = false, const QString& family = QStringLiteral("NanumGothic"));

// A canvas of the given size filled with `fill`, opaque 32-bit RGB.
QImage Canvas(int width, int height, const QColor& fill);

// True when the pixel centre (x + 0.5, y + 0.5) lies inside `shape` with corners
// rounded to `radius`.
bool InsideRounded(const QRect& shape, int radius, int x, int y);

// Paints every pixel of `area` outside the rounded `shape` exact magenta.
void CutOutside(QImage& image, const QRect& area, const QRect& shape, int radius);

// A painter with antialiasing for shapes and text.
void Smooth(QPainter& painter);

// Text centred in `box`.
void CentredText(QPainter& painter, const QRect& box, const QString& text, const QFont& font,
                 const QColor& colour);

// The dark title bar across the top of a dialog, with its title at the left.
void TitleBar(QPainter& painter, int width, int height, const QString& title);

}  // namespace art
