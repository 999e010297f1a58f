// The column header of the folder chooser's list: a plain header in three colours
// (background, item lines, text) with a small bold font. Unlike the transfer list's
// header its columns can be resized by dragging their dividers.
#pragma once

#include <QColor>
#include <QHeaderView>

class CSkinHeaderCtrlEx : public QHeaderView {
  Q_OBJECT

 public:
  static constexpr int kHeight = 21;
  // The list's rows start one pixel above the header's bottom, under its last line.
  static constexpr int kItemsTop = 20;

  explicit CSkinHeaderCtrlEx(QWidget* parent = nullptr);

  void SetColors(const QColor& background, const QColor& line, const QColor& text);
  QColor BackgroundColor() const { return background_; }
  QColor LineColor() const { return line_; }
  QColor TextColor() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  QSize sizeHint() const override;

 private:
  QColor background_{239, 239, 239};
  QColor line_{208, 208, 208};
  QColor text_{Qt::black};
};
