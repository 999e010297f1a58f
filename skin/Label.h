// The static text of the skinned dialogs: its own font and colour, drawn over the
// skin, optionally clickable (reporting its id to a callback), with its own cursor,
// or painted as a box with rounded left corners and a grey border.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <functional>

class CLabel : public QLabel {
  Q_OBJECT

 public:
  using ClickHandler = std::function<void(int id)>;

  explicit CLabel(QWidget* parent = nullptr);

  void SetText(const QString& text);
  const QString& Text() const { return text_; }
  void SetTextColor(const QColor& colour);
  void SetBkColor(const QColor& colour);
  // Draws no background at all, so the skin shows through (the dialogs' hollow brush).
  void SetHollowBackground(bool hollow);
  void SetFontSize(int logicalHeight);
  void SetFontBold();
  void SetFontName(const QString& face);
  void SetLinkCursor();
  void SetClickHandler(int id, ClickHandler handler);
  void SetRoundedBackground(int radius);
  void SetBorderColor(const QColor& colour) { borderColour_ = colour; update(); }

  QColor TextColor() const { return textColour_; }
  QColor BkColor() const { return bkColour_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void ApplyFont();

  QColor textColour_;
  QColor bkColour_;
  bool hollow_ = false;
  QString face_;
  int logicalHeight_ = 0;  // 0: the default GUI font's height
  int weight_ = 400;
  QString text_;
  int id_ = 0;
  ClickHandler onClick_;
  bool rounded_ = false;
  int radius_ = 0;
  QColor borderColour_{170, 170, 170};
};
