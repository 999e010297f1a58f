/*
 * A table of rows whose first cell holds the address of a caller's record. The record's first 32
 * bits are read as a status code, and rows without a record are painted by the default delegate.
 * SkinListDelegate sends every cell to OnCustomDraw, which paints the row background, the status
 * text, an icon with the name, plain columns and a progress bar read from column 3's text.
 * updateGeometries lays CSkinHeaderCtrl over the viewport's top, and paintEvent adds grid and
 * separator lines after the table has drawn. Tool tips come from CellFromPoint and ToolTipAt, and
 * the name column narrows while the vertical scroll bar shows.
 */
#include "skin/SkinListCtrl.h"

#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>

#include "skin/RowStatus.h"
#include "skin/SkinHeaderCtrl.h"

namespace {

// Hands every cell to the list's own drawing first.
class SkinListDelegate : public QStyledItemDelegate {
 public:
  explicit SkinListDelegate(CSkinListCtrl* list) : QStyledItemDelegate(list), list_(list) {}

  // save and restore keep the pen, brush, font and clip set by OnCustomDraw away from the fallback
  // paint and from later cells.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    const bool drawn = list_->OnCustomDraw(painter, option.rect, index.row(), index.column());
    painter->restore();
    if (!drawn) QStyledItemDelegate::paint(painter, option, index);
  }

 private:
  CSkinListCtrl* list_;
};

// Role under which column 0's item stores the record address as an integer.
constexpr int kRecordRole = Qt::UserRole + 1;
const QColor kGridLine(226, 230, 235);

}  // namespace

CSkinListCtrl::CSkinListCtrl(QWidget* parent, int toolTipMode)
    : QTableWidget(parent), header_(new CSkinHeaderCtrl(this)), toolTipMode_(toolTipMode) {
  setHorizontalHeader(header_);
  verticalHeader()->hide();
  verticalHeader()->setMinimumSectionSize(1);
  // Every row has kRowHeight and cannot be resized, which DrawSeparators relies on when it places
  // lines by multiples of that height.
  verticalHeader()->setDefaultSectionSize(kRowHeight);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Scrolling by whole rows keeps the rows lined up with the grid lines that DrawSeparators draws
  // at fixed places.
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setShowGrid(false);  // drawn with the separators
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setFrameShape(QFrame::NoFrame);
  setIconSize(QSize(16, 16));
  setItemDelegate(new SkinListDelegate(this));
  QPalette p = palette();
  p.setColor(QPalette::Base, Qt::white);
  setPalette(p);
  SetColorScheme();
  // Each change of the vertical range may show or hide the scroll bar, so the name column's width
  // is checked again.
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { AdjustNameColumn(); });
}

void CSkinListCtrl::SetColorScheme() {
  colors_ = {QColor(255, 255, 255), QColor(255, 255, 255), QColor(245, 248, 249), QColor(255, 255, 255),
             QColor(52, 162, 241),  QColor(0, 0, 0),       QColor(255, 255, 255)};
  viewport()->update();
}

// The position is clamped into 0..columnCount, so out-of-range values prepend or append.
// alignments_ stays parallel to the columns and keeps only horizontal bits, since DrawText adds
// vertical centring itself.
void CSkinListCtrl::InsertColumn(int column, const QString& title, Qt::Alignment alignment, int width) {
  column = std::clamp(column, 0, columnCount());
  insertColumn(column);
  setHorizontalHeaderItem(column, new QTableWidgetItem(title));
  alignments_.insert(alignments_.begin() + column, alignment & Qt::AlignHorizontal_Mask);
  header_->setSectionResizeMode(column, QHeaderView::Fixed);
  setColumnWidth(column, width);
}

Qt::Alignment CSkinListCtrl::ColumnAlignment(int column) const {
  return column >= 0 && size_t(column) < alignments_.size() ? alignments_[size_t(column)] : Qt::AlignLeft;
}

// Every existing column gets an item, so item(row, column) is non-null for the new row; the text
// and icon go into column 0. Answers the clamped row: asking for row 99 in a 3-row list inserts
// and answers 3.
int CSkinListCtrl::InsertItem(int row, const QString& text, const QIcon& icon) {
  row = std::clamp(row, 0, rowCount());
  insertRow(row);
  for (int column = 0; column < columnCount(); ++column) {
    auto* item = new QTableWidgetItem();
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    setItem(row, column, item);
  }
  if (columnCount() > 0) {
    item(row, 0)->setText(text);
    item(row, 0)->setIcon(icon);
  }
  return row;
}

void CSkinListCtrl::SetItemText(int row, int column, const QString& text) {
  if (QTableWidgetItem* cell = item(row, column)) cell->setText(text);
}

QString CSkinListCtrl::GetItemText(int row, int column) const {
  const QTableWidgetItem* cell = item(row, column);
  return cell ? cell->text() : QString();
}

// Only the address is kept; the list never frees the record, but OnCustomDraw reads its first
// int32_t as the row's status.
void CSkinListCtrl::SetItemData(int row, void* record) {
  if (QTableWidgetItem* cell = item(row, 0)) cell->setData(kRecordRole, QVariant::fromValue(quintptr(record)));
}

void* CSkinListCtrl::GetItemData(int row) const {
  const QTableWidgetItem* cell = item(row, 0);
  // A row without stored data reads back as null, since an empty QVariant converts to 0.
  return cell ? reinterpret_cast<void*>(cell->data(kRecordRole).value<quintptr>()) : nullptr;
}

void CSkinListCtrl::SetItemIcon(int row, const QIcon& icon) {
  if (QTableWidgetItem* cell = item(row, 0)) cell->setIcon(icon);
}

void CSkinListCtrl::DeleteItem(int row) { removeRow(row); }

void CSkinListCtrl::DeleteAllItems() { setRowCount(0); }

// Example: "45%" with barWidth 200 reads 45 and answers (45*200+50)/100 = 90; "250" answers the
// whole bar and "-5" answers 0.
int CSkinListCtrl::ProgressFillWidth(const QString& percentText, int barWidth) {
  // Read as atoi does: leading blanks, a sign, then digits up to the first other character.
  const QString text = percentText.trimmed();
  int i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  long long value = 0;
  // Reading stops once the value passes 100, so long digit runs cannot overflow: "12345" stops at
  // 123 and is then clamped to 100.
  for (; i < text.size() && text[i].isDigit() && value <= 100; ++i) value = value * 10 + text[i].digitValue();
  if (negative) value = -value;
  // Out-of-range texts are held to the bar instead of painting past its ends.
  value = std::clamp<long long>(value, 0, 100);
  // Adding 50 rounds to the nearest pixel; a negative width counts as 0.
  return int((value * std::max(barWidth, 0) + 50) / 100);
}

// Answers false for rows without a record, so the delegate falls back to default painting. rowLeft
// and rowRight span the whole row in viewport coordinates, taking the right edge from the column
// shown last.
bool CSkinListCtrl::OnCustomDraw(QPainter* painter, const QRect& cell, int row, int column) {
  const void* record = GetItemData(row);
  if (!record) return false;
  const int32_t status = *static_cast<const int32_t*>(record);
  const bool selected = selectionModel() && selectionModel()->isRowSelected(row, QModelIndex());
  const int lastColumn = header_->logicalIndex(columnCount() - 1);
  const int rowLeft = columnViewportPosition(0);
  const int rowRight = columnViewportPosition(lastColumn) + columnWidth(lastColumn);

  // The row's background leaves the first 20 pixels of the row white; the style's
  // own selection panel under the cell is painted over.
  painter->fillRect(cell, Qt::white);
  // For a column-0 cell starting at x 0 the fill starts at 20, while later cells lie past that and
  // are filled whole; the isValid check skips a cell that lies entirely inside the white band.
  const QRect background(QPoint(std::max(cell.left(), rowLeft + 20), cell.top()), cell.bottomRight());
  // Selection overrides the alternating colours; row 0 counts as even.
  const QColor fill = selected ? colors_.selectedRow : (row % 2 == 0 ? colors_.evenRow : colors_.oddRow);
  if (background.isValid()) painter->fillRect(background, fill);
  painter->setFont(font());
  painter->setPen(palette().color(QPalette::Text));

  switch (column) {
    case 0:
      // The status text is centred over the span from the viewport's left edge to the cell's right
      // edge, not over the cell alone.
      DrawText(painter, QRect(QPoint(0, cell.top()), cell.bottomRight()), GetStatusText(status), Qt::AlignHCenter);
      break;
    case 1: {
      const QIcon icon = item(row, 0) ? item(row, 0)->icon() : QIcon();
      if (!icon.isNull()) {
        const QPixmap picture = icon.pixmap(iconSize(), selected ? QIcon::Selected : QIcon::Normal);
        // The icon is placed relative to the row's start, 75 pixels in and 8 down, not relative to
        // the column; the name text is indented 30 pixels within its cell.
        painter->drawPixmap(rowLeft + 75, cell.top() + 8, picture);
      }
      DrawText(painter, cell.adjusted(30, 0, 0, 0), GetItemText(row, 1), ColumnAlignment(1));
      break;
    }
    case 2:
      DrawText(painter, cell, GetItemText(row, 2), ColumnAlignment(2));
      break;
    case 3:
      DrawProgress(painter, cell, row, status);
      break;
    default:
      DrawText(painter, cell, GetItemText(row, column), ColumnAlignment(column));
      break;
  }

  // The focus frame is drawn once per row, while the last column is painted, so it spans the row
  // past the white band and later cells do not paint over it.
  if (column == lastColumn && hasFocus() && currentRow() == row) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = QRect(QPoint(rowLeft + 20, cell.top()), QPoint(rowRight - 1, cell.bottom()));
    focus.backgroundColor = fill;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, this);
  }
  return true;
}

void CSkinListCtrl::DrawText(QPainter* painter, const QRect& box, const QString& text, Qt::Alignment alignment) const {
  if (box.width() <= 0) return;
  // Text wider than the box is cut with an ellipsis instead of wrapping.
  const QString shown = painter->fontMetrics().elidedText(text, Qt::ElideRight, box.width());
  painter->drawText(box, int(alignment) | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void CSkinListCtrl::DrawProgress(QPainter* painter, const QRect& cell, int row, int32_t status) const {
  // Edges as left/top inclusive, right/bottom exclusive.
  const int left = cell.left() + 3, top = cell.top() + 2;
  const int right = cell.left() + cell.width() - 2, bottom = cell.top() + cell.height() - 3;
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(QPen(Qt::white, 1));
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
  const QRect bar(left + 1, top + 1, right - left - 2, bottom - top - 2);
  // A cell too small for an inner bar gets only the white frame.
  if (bar.width() <= 0 || bar.height() <= 0) return;
  const int filled = ProgressFillWidth(GetItemText(row, 3), bar.width());

  painter->setPen(QPen(QColor(204, 204, 204), 1));
  painter->setBrush(colors_.barBackground);
  painter->drawRoundedRect(bar.adjusted(0, 0, -1, -1), 3.5, 3.5);
  if (filled > 0) {
    painter->setBrush(colors_.barFill);
    // Width and height shrink by one because a QRect outlined with a 1-pixel pen covers one pixel
    // more than its size.
    painter->drawRoundedRect(QRect(bar.left(), bar.top(), filled - 1, bar.height() - 1), 3.5, 3.5);
  }

  const QString caption = GetStatusText(status);
  const QRect textBox = bar.translated(0, -1);
  const int flags = Qt::AlignCenter | Qt::TextSingleLine;
  painter->save();
  // The caption is drawn twice, clipped once to the filled part and once to the rest, so text over
  // the fill and over the empty track can take different colours; both clips start one pixel above
  // the bar to match textBox, which is raised by one.
  painter->setClipRect(QRect(bar.left(), bar.top() - 1, filled, bar.height() + 1), Qt::IntersectClip);
  painter->setPen(colors_.textOverFill);
  painter->drawText(textBox, flags, caption);
  painter->restore();
  painter->save();
  painter->setClipRect(QRect(bar.left() + filled, bar.top() - 1, bar.width() - filled, bar.height() + 1),
                       Qt::IntersectClip);
  painter->setPen(colors_.textOverEmpty);
  painter->drawText(textBox, flags, caption);
  painter->restore();
}

// Runs after the base lays out the header. The viewport's top margin makes room, and the header is
// moved so that its last pixel row overlaps the first item row; raise keeps it above the viewport
// it now covers.
void CSkinListCtrl::updateGeometries() {
  QTableWidget::updateGeometries();
  if (header_->isHidden()) return;
  setViewportMargins(0, CSkinHeaderCtrl::kItemsTop, 0, 0);
  const QRect items = viewport()->geometry();
  header_->setGeometry(items.left(), items.top() - CSkinHeaderCtrl::kItemsTop, items.width(), CSkinHeaderCtrl::kHeight);
  header_->raise();
}

// Separators are painted after the cells so they lie on top of the cell backgrounds.
void CSkinListCtrl::paintEvent(QPaintEvent* event) {
  QTableWidget::paintEvent(event);
  DrawSeparators();
}

void CSkinListCtrl::DrawSeparators() {
  QPainter painter(viewport());
  const QRect client = viewport()->rect();
  // Item rows start 29 pixels below the list's top when the header shows.
  const int offset = header_->isHidden() ? 0 : CSkinHeaderCtrl::kItemsTop;
  // Rows scroll whole, so grid lines keep their places.
  painter.setPen(QPen(kGridLine, 1));
  // Grid lines sit on the last pixel of each row slot, counted from the viewport top in steps of
  // kRowHeight, and span the full width, past the last column.
  for (int y = kRowHeight - 1; y < client.height(); y += kRowHeight) {
    painter.drawLine(0, y, client.width(), y);
  }

  painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::FlatCap));
  // White 3-pixel lines mark the right edge of each column in display order; drawing stops at the
  // first edge that lies beyond the viewport.
  for (int visual = 0; visual < columnCount(); ++visual) {
    const int logical = header_->logicalIndex(visual);
    const int x = columnViewportPosition(logical) + columnWidth(logical);
    if (x >= client.width()) break;
    painter.drawLine(x, 0, x, client.height());
  }
  if (offset == 0) painter.drawLine(0, 0, client.width(), 0);
  // With rows present, one more line goes at the number of whole rows that fit the viewport times
  // the row height, shifted up by the header offset; an empty list gets ten lines instead, one per
  // row slot.
  if (rowCount() > 0) {
    const int perPage = client.height() / kRowHeight;
    const int y = perPage * rowHeight(0) - offset;
    painter.drawLine(0, y, client.width(), y);
  } else {
    for (int y = kRowHeight; y <= 10 * kRowHeight; y += kRowHeight) {
      painter.drawLine(0, y - offset, client.width(), y - offset);
    }
  }
}

// narrowed_ records the width last applied, so the column is resized only when the scroll bar's
// visibility flips.
void CSkinListCtrl::AdjustNameColumn() {
  if (columnCount() < 2) return;
  const QScrollBar* bar = verticalScrollBar();
  const bool shown = verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ||
                     (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && bar->maximum() > bar->minimum());
  if (shown && !narrowed_) {
    narrowed_ = true;
    setColumnWidth(1, kNameColumnNarrow);
  } else if (!shown && narrowed_) {
    narrowed_ = false;
    setColumnWidth(1, kNameColumnWide);
  }
}

// Hit-tests only the first hitColumns_ columns, walking them in display order from the first
// column's left edge and summing widths. Both edges count, so a point on a shared boundary belongs
// to the earlier column, and the returned cell is clipped to the viewport's right edge. Answers -1
// below the rows or past the tested columns.
int CSkinListCtrl::CellFromPoint(const QPoint& point, QRect* cell, int* column) const {
  const int row = rowAt(point.y());
  if (row < 0) return -1;
  const int top = rowViewportPosition(row);
  int left = columnViewportPosition(header_->logicalIndex(0));
  const int columns = std::min(hitColumns_, columnCount());
  for (int visual = 0; visual < columns; ++visual) {
    const int logical = header_->logicalIndex(visual);
    const int width = columnWidth(logical);
    if (left <= point.x() && point.x() <= left + width) {
      if (cell) *cell = QRect(QPoint(left, top), QPoint(std::min(left + width, viewport()->width()) - 1, top + rowHeight(row) - 1));
      if (column) *column = logical;
      return row;
    }
    left += width;
  }
  return -1;
}

std::optional<QString> CSkinListCtrl::ToolTipAt(const QPoint& point) const {
  int column = -1;
  const int row = CellFromPoint(point, nullptr, &column);
  if (row < 0) return std::nullopt;
  QString text;
  // In file-name mode the text comes from the readFileName_ callback, so a row without a record,
  // or a list without a callback, gives no tip.
  if (toolTipMode_ == kToolTipFileName) {
    const void* record = GetItemData(row);
    if (record && readFileName_) text = readFileName_(record);
  } else {
    text = GetItemText(row, column);
  }
  // An empty text or one of 80 or more characters gives no tip.
  if (text.isEmpty() || text.size() >= 80) return std::nullopt;
  return text;
}

bool CSkinListCtrl::viewportEvent(QEvent* event) {
  // Tool tip events are always consumed. The tip is tied to the cell rectangle, so Qt hides it
  // when the pointer leaves that cell, and a point with no tip hides any tip already shown.
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    QRect cell;
    int column = -1;
    const std::optional<QString> text = ToolTipAt(help->pos());
    if (text && CellFromPoint(help->pos(), &cell, &column) >= 0) {
      QToolTip::showText(help->globalPos(), *text, viewport(), cell);
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QTableWidget::viewportEvent(event);
}
