// The overall progress bar of both main dialogs: a rounded bar with a filled part
// and a centred caption (the percent, or a caption the owner gives) whose colour
// changes where the fill ends.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class SkinProgressEx : public QWidget {
  Q_OBJECT

 public:
  explicit SkinProgressEx(QWidget* parent = nullptr);

  // Places the bar in its parent at `rect` and shows it.
  bool Create(const QRect& rect, QWidget* parent);

  // Ignored outside [minimum, maximum]; an empty caption shows the percent.
  void SetPos(int position, const QString& caption = {});
  void SetRange(int minimum, int maximum);
  void SetColors(const QColor& background, const QColor& fill, const QColor& captionOverFill,
                 const QColor& captionOverEmpty, const QColor& border);
  void SetShowCaption(bool show) { showCaption_ = show; update(); }
  void SetCornerSize(int size) { cornerSize_ = size; update(); }

  int Pos() const { return position_; }
  // The percent shown, (position - minimum) * 100 / (maximum - minimum) in integers.
  int Percent() const;
  // Width of the filled part for a bar this wide.
  int FillWidth(int width) const;
  QString CaptionText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor background_{204, 204, 204};
  QColor fill_{52, 162, 241};
  QColor captionOverFill_{255, 255, 255};
  QColor captionOverEmpty_{255, 255, 255};
  QColor border_{182, 182, 182};
  int minimum_ = 0;
  int maximum_ = 100;
  int position_ = 0;
  bool showCaption_ = true;
  int cornerSize_ = 7;
  QString caption_;
};
