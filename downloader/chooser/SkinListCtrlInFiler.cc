/*
 * Builds and paints the folder chooser's list on a QTableWidget. The constructor fixes the row
 * height, allows one selected row and no editing, and installs the custom header, which
 * updateGeometries then lays over the top of the viewport. The insert and text helpers keep cells
 * in the table's items, creating them on demand. paintEvent bypasses the view's delegates: it
 * walks the visible rows, and DrawItem paints each row whole from those items, using
 * IsHighlighted, the highlight colours and ColumnAlignment read from the header items.
 * SetColorScheme and SetShowSelectionAlways change that shared state and repaint the viewport.
 */
#include "downloader/chooser/SkinListCtrlInFiler.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include "downloader/chooser/SkinHeaderCtrlEx.h"
#include "skin/SkinFonts.h"

CSkinListCtrlInFiler::CSkinListCtrlInFiler(QWidget* parent)
    : QTableWidget(parent), header_(new CSkinHeaderCtrlEx(this)) {
  // The view replaces its own horizontal header with the custom one, created as this table's
  // child.
  setHorizontalHeader(header_);
  verticalHeader()->hide();
  // Rows are fixed at kRowHeight and cannot be resized, which DrawItem relies on when it builds
  // every rectangle kRowHeight tall.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(kRowHeight);
  verticalHeader()->setDefaultSectionSize(kRowHeight);
  setShowGrid(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setFrameShape(QFrame::StyledPanel);
  // 9 points at 96 dots per inch.
  rowFont_ = SkinFont(QStringLiteral("돋움"), -12);
  setFont(rowFont_);
  // Until SetColorScheme is called, highlights use the palette's colours.
  highlightBackground_ = palette().color(QPalette::Highlight);
  highlightText_ = palette().color(QPalette::HighlightedText);
}

void CSkinListCtrlInFiler::SetColorScheme() {
  highlightBackground_ = QColor(205, 232, 255);
  highlightText_ = QColor(Qt::black);
  viewport()->update();
}

void CSkinListCtrlInFiler::SetShowSelectionAlways(bool always) {
  showSelectionAlways_ = always;
  viewport()->update();
}

void CSkinListCtrlInFiler::InsertColumn(int column, const QString& title, Qt::Alignment alignment, int width) {
  // A column index past the end is clamped, so the header item and width land on a real column.
  // AlignVCenter is added so titles sit in the middle of the header.
  if (column > columnCount()) column = columnCount();
  insertColumn(column);
  auto* item = new QTableWidgetItem(title);
  item->setTextAlignment(alignment | Qt::AlignVCenter);
  setHorizontalHeaderItem(column, item);
  setColumnWidth(column, width);
}

int CSkinListCtrlInFiler::InsertItem(int row, const QString& text, const QIcon& icon) {
  // Any out-of-range row appends. The returned row is where the item actually went, so callers
  // should pass it to SetItemText.
  if (row < 0 || row > rowCount()) row = rowCount();
  insertRow(row);
  auto* item = new QTableWidgetItem(icon, text);
  // The flags leave out ItemIsEditable, so cells are enabled and selectable but never editable.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  setItem(row, 0, item);
  return row;
}

void CSkinListCtrlInFiler::SetItemText(int row, int column, const QString& text) {
  // Out-of-range cells are ignored silently; a missing cell is created with the same flags
  // InsertItem uses.
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return;
  auto* cell = item(row, column);
  if (!cell) {
    cell = new QTableWidgetItem;
    cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    setItem(row, column, cell);
  }
  cell->setText(text);
}

QString CSkinListCtrlInFiler::GetItemText(int row, int column) const {
  const auto* cell = item(row, column);
  return cell ? cell->text() : QString();
}

int CSkinListCtrlInFiler::FirstSelectedRow() const {
  int first = -1;
  // selectedRows is not sorted, so the loop searches for the smallest row; first stays -1 when
  // nothing is selected.
  for (const QModelIndex& index : selectionModel()->selectedRows()) {
    if (first < 0 || index.row() < first) first = index.row();
  }
  return first;
}

bool CSkinListCtrlInFiler::IsHighlighted(int row) const {
  const bool selected = selectionModel()->isRowSelected(row, QModelIndex());
  // A selected row is drawn highlighted only while the list has focus or
  // SetShowSelectionAlways(true) was set.
  return selected && (hasFocus() || showSelectionAlways_);
}

Qt::Alignment CSkinListCtrlInFiler::ColumnAlignment(int column) const {
  const auto* head = horizontalHeaderItem(column);
  const Qt::Alignment alignment = head ? Qt::Alignment(head->textAlignment()) : Qt::AlignLeft;
  // Only the horizontal part of the header item's alignment is kept. Right wins over centre, and a
  // missing header item means left.
  if (alignment & Qt::AlignRight) return Qt::AlignRight;
  if (alignment & Qt::AlignHCenter) return Qt::AlignHCenter;
  return Qt::AlignLeft;
}

void CSkinListCtrlInFiler::updateGeometries() {
  QTableWidget::updateGeometries();
  // With the header hidden, the base layout stands and no top margin is reserved.
  if (header_->isHidden()) return;
  // The viewport starts kItemsTop (20) below the top while the header is kHeight (21) tall, so the
  // header's last pixel row covers the viewport's first. raise keeps the header painted above the
  // rows.
  setViewportMargins(0, CSkinHeaderCtrlEx::kItemsTop, 0, 0);
  const QRect items = viewport()->geometry();
  header_->setGeometry(items.left(), items.top() - CSkinHeaderCtrlEx::kItemsTop, items.width(),
                       CSkinHeaderCtrlEx::kHeight);
  header_->raise();
}

void CSkinListCtrlInFiler::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  // The whole exposed area is cleared to white first; rows are then drawn over it.
  painter.fillRect(event->rect(), Qt::white);
  // rowAt(0) is -1 when no row is at the top, for example in an empty table. Drawing then starts
  // at row 0, and the loop finds nothing to draw.
  const int first = std::max(0, rowAt(0));
  for (int row = first; row < rowCount(); ++row) {
    // The loop stops at the first row whose top lies past the viewport's bottom, so rows below it
    // are never drawn.
    if (rowViewportPosition(row) >= viewport()->height()) break;
    DrawItem(painter, row);
  }
}

void CSkinListCtrlInFiler::DrawItem(QPainter& painter, int row) {
  painter.save();
  const bool highlighted = IsHighlighted(row);
  const int top = rowViewportPosition(row);
  const int x0 = columnViewportPosition(0);
  const QRect firstCell(x0, top, columnWidth(0), kRowHeight);
  // Example: column 0 at x 0 with width 200 gives an icon area 0..17 (18 pixels) and a label from
  // 18, 182 wide. A column narrower than 18 pixels leaves the label with zero width.
  const QRect icon(firstCell.left(), top, std::min(kIconAreaWidth, firstCell.width()), kRowHeight);
  const QRect label(icon.right() + 1, top, std::max(0, firstCell.width() - icon.width()), kRowHeight);
  // rowRight ends as the rightmost pixel of any column, so the highlight runs from the label to
  // the last column's edge and leaves the icon area unpainted.
  int rowRight = x0 - 1;
  for (int column = 0; column < columnCount(); ++column) {
    rowRight = std::max(rowRight, columnViewportPosition(column) + columnWidth(column) - 1);
  }
  const QRect highlight(QPoint(label.left(), top), QPoint(rowRight, top + kRowHeight - 1));
  if (highlighted) painter.fillRect(highlight, highlightBackground_);

  const auto* cell = item(row, 0);
  const QIcon rowIcon = cell ? cell->icon() : QIcon();
  if (!rowIcon.isNull()) {
    QPixmap picture = rowIcon.pixmap(kIconSize, kIconSize);
    if (highlighted) {  // blended half with the highlight, as a selected icon
      QPainter tint(&picture);
      // SourceAtop paints only where the icon is opaque, so the half-alpha highlight tints the
      // icon without filling its transparent parts.
      tint.setCompositionMode(QPainter::CompositionMode_SourceAtop);
      QColor half = highlightBackground_;
      half.setAlpha(128);
      tint.fillRect(picture.rect(), half);
    }
    // The 16-pixel icon sits 1 pixel in and 2 pixels down, centred in the 20-pixel row.
    painter.drawPixmap(QRect(icon.left() + 1, icon.top() + 2, kIconSize, kIconSize), picture);
  }

  painter.setFont(rowFont_);
  painter.setPen(highlighted ? highlightText_ : palette().color(QPalette::Text));
  const int flags = Qt::AlignVCenter | Qt::TextSingleLine;
  // With the example label 18..199, the name box is 21..198, 178 wide; the separator is drawn at x
  // 199.
  const QRect nameBox = label.adjusted(3, 0, -1, 0);
  if (nameBox.width() > 0) {
    const QString name = painter.fontMetrics().elidedText(GetItemText(row, 0), Qt::ElideRight, nameBox.width());
    painter.drawText(nameBox, flags | Qt::AlignLeft, name);
  }
  painter.fillRect(QRect(label.right(), top, 1, kRowHeight), separator_);

  // Beyond column 0, only the first drawnColumns_ columns are painted (set by SetColumnCount, 1 by
  // default), even if the table has more.
  for (int column = 1; column < std::min(drawnColumns_, columnCount()); ++column) {
    // Each box is inset 3 pixels on both sides. A column at x 200 that is 100 wide gives a box
    // 203..296, and its separator lands on x 296.
    const QRect box(columnViewportPosition(column) + 3, top, columnWidth(column) - 6, kRowHeight);
    if (box.width() > 0) {
      const QString text = painter.fontMetrics().elidedText(GetItemText(row, column), Qt::ElideRight, box.width());
      painter.drawText(box, flags | ColumnAlignment(column), text);
    }
    painter.fillRect(QRect(box.left() + box.width() - 1, top, 1, kRowHeight), separator_);
  }

  // The dotted focus frame follows the current row, selected or not, and appears only while the
  // list has focus.
  if (hasFocus() && currentRow() == row) {
    painter.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(highlight.adjusted(0, 0, -1, -1));
  }
  painter.restore();
}
