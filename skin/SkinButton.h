// The button of the skinned dialogs: drawn from one picture strip of equal frames
// (push: normal, hover, pressed, disabled; check: off, on), exact magenta left
// transparent. A click inside the button flips a check button first, then reports
// the button's index to its dialog.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

class CSkinDialog;

class CSkinButton : public QWidget {
  Q_OBJECT

 public:
  enum Frame { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3, kOff = 0, kOn = 1 };

  explicit CSkinButton(CSkinDialog* dialog);

  // Names the button and cuts its strip (a bitmap id of the selected program) into frames.
  void Init(const QString& name, int32_t index, bool checkMode, int bitmapId);
  void InitFromStrip(const QString& name, int32_t index, bool checkMode, const QImage& strip);

  // Which frame shows in a given state.
  static int ChooseFrame(bool checkMode, bool checked, bool hover, bool down, bool enabled);

  const QString& Name() const { return name_; }
  int64_t Index() const { return index_; }
  bool CheckMode() const { return checkMode_; }
  bool Check() const { return checked_; }
  void SetCheck(bool checked);
  bool Hover() const { return hover_; }
  QSize FrameSize() const { return frameSize_; }
  int CurrentFrame() const;
  // The picture of a frame with its magenta made transparent; null when absent.
  QPixmap FramePicture(int frame) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  CSkinDialog* dialog_;
  std::vector<QPixmap> frames_;
  QSize frameSize_;
  QString name_;
  int64_t index_ = 0;
  bool checkMode_ = false;
  bool checked_ = false;
  bool hover_ = false;
  bool pressed_ = false;  // the left button went down on us and is still held
  bool down_ = false;     // pressed and the cursor is inside
};
