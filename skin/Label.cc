/*
 * Holds the label's own colour, background, font face, height and weight, and rebuilds the font
 * through ApplyFont whenever one of them changes. Painting has two paths. The plain path fills the
 * background unless the label is hollow and lets QLabel draw the text. The rounded path, used once
 * SetRoundedBackground is called, draws its own outlined shape and its own single line of text.
 * Clicks go to the handler with the stored id, or pass on when no handler is set.
 */
#include "skin/Label.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "skin/SkinFonts.h"

CLabel::CLabel(QWidget* parent) : QLabel(parent) {
  textColour_ = palette().color(QPalette::WindowText);
  bkColour_ = palette().color(QPalette::Button);
  face_ = DefaultGuiFont().family();
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ApplyFont();
}

void CLabel::SetText(const QString& text) {
  // Text() returns the string as given; only the shown copy has its line breaks changed, so
  // "a\r\nb\rc" shows as the three lines a, b and c.
  text_ = text;
  // Windows texts break lines with CR LF; a lone CR would show as a box.
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  setText(shown);
}

void CLabel::SetTextColor(const QColor& colour) {
  textColour_ = colour;
  QPalette p = palette();
  p.setColor(QPalette::WindowText, colour);
  setPalette(p);
  repaint();
}

void CLabel::SetBkColor(const QColor& colour) {
  bkColour_ = colour;
  update();
}

void CLabel::SetHollowBackground(bool hollow) {
  hollow_ = hollow;
  update();
}

void CLabel::SetFontSize(int logicalHeight) {
  logicalHeight_ = logicalHeight;
  ApplyFont();
}

void CLabel::SetFontBold() {
  weight_ = 700;
  ApplyFont();
}

void CLabel::SetFontName(const QString& face) {
  face_ = face;
  ApplyFont();
}

void CLabel::SetLinkCursor() { setCursor(Qt::PointingHandCursor); }

void CLabel::SetClickHandler(int id, ClickHandler handler) {
  id_ = id;
  onClick_ = std::move(handler);
}

void CLabel::SetRoundedBackground(int radius) {
  rounded_ = true;
  radius_ = radius;
  update();
}

void CLabel::ApplyFont() {
  setFont(SkinFont(face_, logicalHeight_, weight_));
  repaint();
}

void CLabel::paintEvent(QPaintEvent* event) {
  if (!rounded_) {
    if (!hollow_) QPainter(this).fillRect(rect(), bkColour_);
    QLabel::paintEvent(event);
    return;
  }
  // Rounded left corners, square right ones; the right and bottom edges sit on the
  // last column and row.
  const QRect client = rect();
  const double r = radius_, d = 2.0 * radius_;
  const double left = client.left(), top = client.top();
  const double right = client.left() + client.width() - 1, bottom = client.top() + client.height() - 1;
  QPainterPath path;
  // The path starts on the left edge halfway down the top arc and sweeps up to the top edge. With
  // radius 4 on a 100 by 20 label, right is 99, bottom is 19, and the lower arc's box starts at y
  // 11.
  path.arcMoveTo(left, top, d, d, 180);
  path.arcTo(left, top, d, d, 180, -90);
  path.lineTo(right, top);
  path.lineTo(right, bottom);
  path.lineTo(left + r, bottom);
  path.arcTo(left, bottom - d, d, d, 270, -90);
  path.closeSubpath();

  QPainter painter(this);
  painter.setPen(QPen(QColor(borderColour_.red(), borderColour_.red(), borderColour_.red()), 1));
  painter.setBrush(bkColour_);
  painter.drawPath(path);
  painter.setPen(Qt::black);
  // This path ignores the label's own font, text colour and alignment: the text is always black,
  // on a single line and vertically centred.
  painter.setFont(SkinFont(QStringLiteral("돋움"), -12));
  painter.drawText(client, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

void CLabel::mousePressEvent(QMouseEvent* event) {
  if (!onClick_) {
    event->ignore();  // let the press through to the dialog, which drags the window
    return;
  }
  onClick_(id_);
  event->accept();
}
