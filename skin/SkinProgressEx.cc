/*
 * Draws a rounded progress bar. SetRange and SetPos store the state and request a repaint, and
 * paintEvent derives the fill width and the caption from that state. The caption is drawn twice,
 * each time clipped to one side of the fill's edge, so it changes colour where the fill ends.
 */
#include "skin/SkinProgressEx.h"

#include <QPainter>

#include "skin/SkinFonts.h"

SkinProgressEx::SkinProgressEx(QWidget* parent) : QWidget(parent) { setFont(DefaultGuiFont()); }

// Reparents, places and shows the widget; always returns true.
bool SkinProgressEx::Create(const QRect& rect, QWidget* parent) {
  setParent(parent);
  setGeometry(rect);
  show();
  return true;
}

void SkinProgressEx::SetPos(int position, const QString& caption) {
  // An out-of-range position is dropped whole, and its caption is not stored either.
  if (position < minimum_ || position > maximum_) return;
  caption_ = caption;
  position_ = position;
  update();
}

// No order check, and position_ is not clamped to the new range; Percent and FillWidth give 0
// whenever maximum <= minimum.
void SkinProgressEx::SetRange(int minimum, int maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
  update();
}

void SkinProgressEx::SetColors(const QColor& background, const QColor& fill, const QColor& captionOverFill,
                               const QColor& captionOverEmpty, const QColor& border) {
  background_ = background;
  fill_ = fill;
  captionOverFill_ = captionOverFill;
  captionOverEmpty_ = captionOverEmpty;
  border_ = border;
  update();
}

int SkinProgressEx::Percent() const {
  // In integers: a floating-point ratio times 100 can land just below the whole number.
  if (maximum_ <= minimum_) return 0;
  // 64-bit products avoid overflow. For example, range 0..3 at position 1 gives 100 / 3 = 33.
  return int((int64_t(position_) - minimum_) * 100 / (int64_t(maximum_) - minimum_));
}

int SkinProgressEx::FillWidth(int width) const {
  if (maximum_ <= minimum_) return 0;
  // Truncates like Percent: width 200, range 0..3, position 1 gives 200 / 3 = 66 pixels.
  return int(int64_t(width) * (int64_t(position_) - minimum_) / (int64_t(maximum_) - minimum_));
}

QString SkinProgressEx::CaptionText() const {
  return caption_.isEmpty() ? QStringLiteral("%1%").arg(Percent()) : caption_;
}

void SkinProgressEx::paintEvent(QPaintEvent*) {
  const QRect client = rect();
  const int fillRight = client.left() + FillWidth(client.width());
  // The default size of 7 gives a 3.5-pixel radius.
  const double corner = cornerSize_ / 2.0;
  QPainter painter(this);
  painter.setPen(QPen(border_, 1));
  painter.setBrush(background_);
  // Shrunk by one pixel so the 1-pixel outline stays inside the widget.
  painter.drawRoundedRect(client.adjusted(0, 0, -1, -1), corner, corner);
  if (fillRight > client.left()) {
    painter.setBrush(fill_);
    painter.drawRoundedRect(QRect(client.left(), client.top(), fillRight - client.left() - 1, client.height() - 1),
                            corner, corner);
  }
  if (!showCaption_) return;
  const QString caption = CaptionText();
  const int flags = Qt::AlignCenter | Qt::TextSingleLine;
  painter.save();
  // The left clip ends at fillRight - 1 and the right one starts at fillRight, so no pixel is
  // drawn in both colours.
  painter.setClipRect(QRect(QPoint(client.left(), client.top()), QPoint(fillRight - 1, client.bottom())));
  painter.setPen(captionOverFill_);
  painter.drawText(client, flags, caption);
  painter.restore();
  painter.setClipRect(QRect(QPoint(fillRight, client.top()), client.bottomRight()));
  painter.setPen(captionOverEmpty_);
  painter.drawText(client, flags, caption);
}
