// The transfer list of both clients' main dialogs: a report list that draws its own
// cells. Each row points at its owner's row record, whose first field is the row
// status (int32_t); the columns show the status text, the file's icon and name, its
// size, and a rounded progress bar (column 3's text is the percent) with the status
// written over it. White separator lines are drawn over the list, the name column
// narrows while the vertical scroll bar shows, and each cell has a tooltip.
#pragma once

#include <QColor>
#include <QIcon>
#include <QTableWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class CSkinHeaderCtrl;

class CSkinListCtrl : public QTableWidget {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 29;
  static constexpr int kNameColumnWide = 271;
  static constexpr int kNameColumnNarrow = 250;

  enum ToolTipMode { kToolTipFileName = 1, kToolTipCellText = 2 };
  // Reads the file name out of a row record (tooltip mode 1).
  using FileNameReader = std::function<QString(const void* record)>;

  struct ColorScheme {
    QColor oddRow, evenRow, selectedRow, barBackground, barFill, textOverEmpty, textOverFill;
  };

  explicit CSkinListCtrl(QWidget* parent = nullptr, int toolTipMode = kToolTipCellText);

  void SetColorScheme();
  const ColorScheme& Colors() const { return colors_; }
  void InsertColumn(int column, const QString& title, Qt::Alignment alignment, int width);
  // How many columns the tooltip hit test walks.
  void SetHitColumnCount(int count) { hitColumns_ = count; }
  void SetFileNameReader(FileNameReader reader) { readFileName_ = std::move(reader); }
  CSkinHeaderCtrl* Header() const { return header_; }

  int InsertItem(int row, const QString& text, const QIcon& icon = {});
  void SetItemText(int row, int column, const QString& text);
  QString GetItemText(int row, int column) const;
  // The record must begin with its int32_t status and outlive its row.
  void SetItemData(int row, void* record);
  void* GetItemData(int row) const;
  void SetItemIcon(int row, const QIcon& icon);
  void DeleteItem(int row);
  void DeleteAllItems();
  int GetItemCount() const { return rowCount(); }

  // The row under a viewport point, with the cell's rectangle and column; -1 when none.
  int CellFromPoint(const QPoint& point, QRect* cell, int* column) const;
  // The tooltip a viewport point shows; none for no cell, an empty text or 80+ characters.
  std::optional<QString> ToolTipAt(const QPoint& point) const;
  // Filled width of a bar for column 3's text; a text that is no number counts 0.
  static int ProgressFillWidth(const QString& percentText, int barWidth);
  bool NameColumnNarrowed() const { return narrowed_; }

  // Draws one cell; false leaves it to the standard drawing (a row without record).
  virtual bool OnCustomDraw(QPainter* painter, const QRect& cell, int row, int column);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void updateGeometries() override;
  bool viewportEvent(QEvent* event) override;

 private:
  void DrawText(QPainter* painter, const QRect& box, const QString& text, Qt::Alignment alignment) const;
  void DrawProgress(QPainter* painter, const QRect& cell, int row, int32_t status) const;
  void DrawSeparators();
  void AdjustNameColumn();
  Qt::Alignment ColumnAlignment(int column) const;

  CSkinHeaderCtrl* header_;
  ColorScheme colors_;
  std::vector<Qt::Alignment> alignments_;
  int hitColumns_ = 1;
  int toolTipMode_;
  FileNameReader readFileName_;
  bool narrowed_ = false;
};
