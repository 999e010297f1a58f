/*
 * Draws a flat column header of fixed height whose sections cannot be moved or clicked. paintEvent
 * replaces the default look with a background fill, a one-pixel line at each section's right edge,
 * and left-aligned single-line text. SetColors sets the three colours and repaints the header.
 */
#include "downloader/chooser/SkinHeaderCtrlEx.h"

#include <QPainter>

#include "skin/SkinFonts.h"

CSkinHeaderCtrlEx::CSkinHeaderCtrlEx(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsMovable(false);
  setSectionsClickable(false);
  setHighlightSections(false);
  setSectionResizeMode(QHeaderView::Interactive);
  setStretchLastSection(false);
  // A minimum of 0 lets a column be given width 0, as the chooser's hidden third column is.
  setMinimumSectionSize(0);
  setFixedHeight(kHeight);
  setFont(SkinFont(QStringLiteral("돋움"), 11, 550));
}

void CSkinHeaderCtrlEx::SetColors(const QColor& background, const QColor& line, const QColor& text) {
  background_ = background;
  line_ = line;
  text_ = text;
  viewport()->update();
}

// Keeps the width Qt computes but forces kHeight, so layouts do not resize the header.
QSize CSkinHeaderCtrlEx::sizeHint() const { return QSize(QHeaderView::sizeHint().width(), kHeight); }

void CSkinHeaderCtrlEx::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), background_);
  painter.setFont(font());
  const int h = viewport()->height();
  for (int visual = 0; visual < count(); ++visual) {
    const int logical = logicalIndex(visual);
    // Hidden or zero-width sections draw nothing, not even their dividing line.
    if (isSectionHidden(logical) || sectionSize(logical) <= 0) continue;
    const QRect item(sectionViewportPosition(logical), 0, sectionSize(logical), h);
    // A one-pixel line on the section's right edge separates it from the next one.
    painter.fillRect(QRect(item.right(), item.top(), 1, h), line_);
    const QString text = model() ? model()->headerData(logical, Qt::Horizontal).toString() : QString();
    // Text starts 5 px in from the section's left edge.
    const QRect box = item.adjusted(5, 0, 0, 0);
    painter.setPen(text_);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  }
}
