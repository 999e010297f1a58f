// The column header of the skinned list: painted from two small skin pictures (only
// their first column counts) with a fixed font; columns can be neither resized nor
// reordered.
#pragma once

#include <QColor>
#include <QHeaderView>
#include <QImage>

class CSkinHeaderCtrl : public QHeaderView {
  Q_OBJECT

 public:
  static constexpr int kHeight = 30;
  // The list's items start one pixel above the header's bottom: its last line covers the
  // first row's top edge.
  static constexpr int kItemsTop = 29;

  explicit CSkinHeaderCtrl(QWidget* parent = nullptr);

  // Pictures of the selected program by id; a missing one paints white / no line.
  void LoadPictures(int backgroundId, int separatorId);
  QColor BackgroundColour() const;
  QColor SeparatorColour() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  QSize sizeHint() const override;

 private:
  QImage background_;
  QImage separator_;
};
