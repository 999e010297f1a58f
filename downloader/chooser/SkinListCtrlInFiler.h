// The folder list of the folder chooser: fixed 20-pixel rows that the list draws
// itself, each in one piece (small icon, name, the other columns' texts and thin
// separators), under its own plain header. A selected row is highlighted only while
// the list has the focus or is told to show its selection always.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QTableWidget>

class CSkinHeaderCtrlEx;

class CSkinListCtrlInFiler : public QTableWidget {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 20;
  static constexpr int kIconSize = 16;
  // The icon's share of column 0; the label (and the highlight) starts after it.
  static constexpr int kIconAreaWidth = kIconSize + 2;

  explicit CSkinListCtrlInFiler(QWidget* parent = nullptr);

  // How many columns the row drawing walks.
  void SetColumnCount(int count) { drawnColumns_ = count; }
  void SetColorScheme();
  void SetShowSelectionAlways(bool always);
  CSkinHeaderCtrlEx* Header() const { return header_; }
  QColor HighlightBackground() const { return highlightBackground_; }
  QColor SeparatorColor() const { return separator_; }

  void InsertColumn(int column, const QString& title, Qt::Alignment alignment, int width);
  int InsertItem(int row, const QString& text, const QIcon& icon = {});
  void SetItemText(int row, int column, const QString& text);
  QString GetItemText(int row, int column) const;
  void DeleteAllItems() { setRowCount(0); }
  int GetItemCount() const { return rowCount(); }
  // The first selected row, or -1.
  int FirstSelectedRow() const;
  // Whether a row is drawn highlighted now.
  bool IsHighlighted(int row) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void updateGeometries() override;

 private:
  void DrawItem(QPainter& painter, int row);
  Qt::Alignment ColumnAlignment(int column) const;

  CSkinHeaderCtrlEx* header_;
  QFont rowFont_;
  int drawnColumns_ = 1;
  bool showSelectionAlways_ = false;
  QColor highlightBackground_;
  QColor highlightText_;
  QColor separator_{235, 244, 254};
};
