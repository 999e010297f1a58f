/*
 * Paints a fixed, non-interactive horizontal header. The constructor locks the sections and the
 * height and loads the shared skin pictures. The section fill and the separator colour each come
 * from the top-left pixel of their picture. paintEvent draws every visible section with its
 * centred, elided title, then fills the space after the last section from the background picture's
 * first column.
 */
#include "skin/SkinHeaderCtrl.h"

#include <QPainter>

#include "skin/SkinFonts.h"
#include "skin/SkinPictures.h"

CSkinHeaderCtrl::CSkinHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsMovable(false);
  setSectionsClickable(false);
  setHighlightSections(false);
  setSectionResizeMode(QHeaderView::Fixed);
  setStretchLastSection(false);
  setFixedHeight(kHeight);
  const SkinSharedIds& ids = CSkinPictures::Shared();
  LoadPictures(ids.headerBackground, ids.headerSeparator);
}

void CSkinHeaderCtrl::LoadPictures(int backgroundId, int separatorId) {
  background_ = CSkinPictures::Load(backgroundId).convertToFormat(QImage::Format_RGB32);
  separator_ = CSkinPictures::Load(separatorId).convertToFormat(QImage::Format_RGB32);
  viewport()->update();
}

QColor CSkinHeaderCtrl::BackgroundColour() const {
  // Only the top-left pixel is read. A missing background falls back to white, while a missing
  // separator gives an invalid colour that paintEvent skips.
  return background_.isNull() ? QColor(Qt::white) : QColor(background_.pixel(0, 0));
}

QColor CSkinHeaderCtrl::SeparatorColour() const {
  return separator_.isNull() ? QColor() : QColor(separator_.pixel(0, 0));
}

QSize CSkinHeaderCtrl::sizeHint() const { return QSize(QHeaderView::sizeHint().width(), kHeight); }

void CSkinHeaderCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const int h = viewport()->height();
  painter.fillRect(viewport()->rect(), Qt::white);
  // Arial maps to NanumGothic, and logical height 13 becomes 11 pixels.
  QFont font = SkinFont(QStringLiteral("Arial"), 13, 550);
  painter.setFont(font);
  int end = 0;  // right edge of the last item
  for (int visual = 0; visual < count(); ++visual) {
    const int logical = logicalIndex(visual);
    if (isSectionHidden(logical)) continue;
    const QRect item(sectionViewportPosition(logical), 0, sectionSize(logical), h);
    painter.fillRect(item, BackgroundColour());
    if (const QColor line = SeparatorColour(); line.isValid()) {
      // The 2-pixel line starts on the section's last pixel and runs one pixel into the next
      // section, from y 2 to 26.
      painter.fillRect(QRect(item.x() + item.width() - 1, 2, 2, 25), line);
    }
    const QString text = model() ? model()->headerData(logical, Qt::Horizontal).toString() : QString();
    // The inset is 5 on each side, 7 at the top and 5 at the bottom, so in the 30-pixel header the
    // text sits between y 7 and 25.
    const QRect box = item.adjusted(5, 7, -5, -5);
    painter.setPen(QColor(67, 69, 71));
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, box.width()));
    end = item.x() + item.width();
  }
  // The strip starts one pixel past the last section, leaving room for its separator; the
  // background's first column, at most 25 rows of it, is stretched over the strip.
  if (end + 1 < viewport()->width() && !background_.isNull()) {
    const QRect rest(end + 1, 2, viewport()->width() - end - 1, 25);
    painter.drawImage(rest, background_, QRect(0, 0, 1, std::min(25, background_.height())));
  }
}
