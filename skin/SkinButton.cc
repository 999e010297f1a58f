/*
 * Cuts a picture strip into frames when the button is initialised and paints whichever frame
 * ChooseFrame picks from the check, hover, press and enabled state. The mouse handlers keep those
 * flags: a left press sets pressed_ and down_, moves track whether the cursor is still inside, and
 * a release inside reports the index to the owning dialog. Enabling, disabling and hiding clear
 * the passing flags, so no stale hover or pressed frame is shown.
 */
#include "skin/SkinButton.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "skin/ShapeRegion.h"
#include "skin/SkinDialog.h"
#include "skin/SkinPictures.h"

CSkinButton::CSkinButton(CSkinDialog* dialog) : QWidget(dialog), dialog_(dialog) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover, false);
  // No focus, and mouse tracking on, so moves arrive without a held button; the hover logic relies
  // on this.
  setMouseTracking(true);
}

void CSkinButton::Init(const QString& name, int32_t index, bool checkMode, int bitmapId) {
  InitFromStrip(name, index, checkMode, CSkinPictures::Load(bitmapId));
}

void CSkinButton::InitFromStrip(const QString& name, int32_t index, bool checkMode, const QImage& strip) {
  checkMode_ = checkMode;
  name_ = name;
  index_ = index;
  frames_.clear();
  frameSize_ = QSize();
  if (strip.isNull()) return;  // nothing to draw
  const int count = checkMode ? 2 : 4;
  // A 404-wide push strip gives four frames 101 wide; any columns left over by the division are
  // never shown.
  frameSize_ = QSize(strip.width() / count, strip.height());
  const QImage transparent = WithMagentaTransparent(strip);
  for (int k = 0; k < count; ++k) {
    frames_.push_back(QPixmap::fromImage(transparent.copy(k * frameSize_.width(), 0, frameSize_.width(),
                                                          frameSize_.height())));
  }
}

int CSkinButton::ChooseFrame(bool checkMode, bool checked, bool hover, bool down, bool enabled) {
  if (checkMode) return checked ? kOn : kOff;
  // A checked push button shows as pressed unless it is hovered, and hover outranks disabled.
  if (checked && !hover) return kPressed;
  if (down) return kPressed;
  if (hover) return kHover;
  if (!enabled) return kDisabled;
  return kNormal;
}

int CSkinButton::CurrentFrame() const { return ChooseFrame(checkMode_, checked_, hover_, down_, isEnabled()); }

QPixmap CSkinButton::FramePicture(int frame) const {
  return frame >= 0 && size_t(frame) < frames_.size() ? frames_[size_t(frame)] : QPixmap();
}

void CSkinButton::SetCheck(bool checked) {
  checked_ = checked;
  update();
}

void CSkinButton::paintEvent(QPaintEvent*) {
  const QPixmap picture = FramePicture(CurrentFrame());
  if (picture.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture);
}

void CSkinButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = down_ = true;
  update();
}

void CSkinButton::mouseMoveEvent(QMouseEvent* event) {
  const bool inside = rect().contains(event->position().toPoint());
  // Dragging out of a pressed button and back in toggles down_, so the pressed frame shows only
  // while the cursor is inside.
  if (pressed_ && down_ != inside) {
    down_ = inside;
    update();
  }
  // A press that started elsewhere does not light the button.
  const bool leftHeld = event->buttons() & Qt::LeftButton;
  if (inside && !hover_ && !leftHeld && QApplication::activeWindow()) {
    hover_ = true;
    update();
  } else if (!inside && hover_) {
    hover_ = false;
    update();
  }
}

void CSkinButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const bool wasPressed = pressed_;
  if (wasPressed && rect().contains(event->position().toPoint())) {
    hover_ = false;
    if (checkMode_) checked_ = !checked_;  // in place before the dialog hears of the click
    update();
    // The dialog's handler may end the dialog or clear the skin, which deletes us later.
    QPointer<CSkinButton> alive(this);
    const bool finish = dialog_->OnSkinButtonClickedByIndex(index_);
    // A true result, or a release outside the button, clears the press state; a false result
    // leaves pressed_ and down_ set.
    if (!alive || !finish) return;
  }
  pressed_ = down_ = false;
  update();
}

void CSkinButton::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  // The same rule as in mouseMoveEvent: hover lights only without a held left button and only
  // while one of the application's windows is active.
  if ((QApplication::mouseButtons() & Qt::LeftButton) && !hover_) return;
  if (!hover_ && QApplication::activeWindow()) {
    hover_ = true;
    update();
  }
}

void CSkinButton::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (hover_) {
    hover_ = false;
    update();
  }
}

void CSkinButton::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) {
    hover_ = pressed_ = down_ = false;
    update();
  }
}

void CSkinButton::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  hover_ = pressed_ = down_ = false;
}
