/*
 * Implements the skinned dialog base. SetSkin paints one picture as the whole window, cuts the
 * window's shape from that picture with RegionFromBitmap, sizes the window to it and centres it on
 * the primary screen. Skin buttons live in buttons_, each given its position there as an index,
 * and are found by name through FindSkinButton. The constructor registers a message-layer window
 * whose procedure forwards timer messages to OnTimer; timers fall back to Qt timers when there is
 * no such window or the layer refuses one, and done() stops both kinds. Initialisation runs once,
 * through EnsureInitialised, from DoModal or the first show, and a done() inside OnInitDialog is
 * remembered so the dialog ends without looping.
 */
#include "skin/SkinDialog.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>
#include <QWindow>
#include <algorithm>
#include <stdexcept>

#include "platform/messages/Window.h"
#include "skin/MessageBridge.h"
#include "skin/ShapeRegion.h"
#include "skin/SkinButton.h"
#include "skin/SkinFonts.h"
#include "skin/SkinPictures.h"

// The font is set before any child exists, so skin buttons made later inherit it. The lambda
// captures this, so the window has to go before the dialog does, which the destructor arranges.
CSkinDialog::CSkinDialog(QWidget* parent, const std::string& windowClass) : QDialog(parent) {
  setFont(DefaultGuiFont());
  CMessageBridge::Install();
  window_ = platform::CreateWindow(windowClass, [this](const platform::Message& message) {
    return WindowProc(message);
  });
}

CSkinDialog::~CSkinDialog() {
  if (window_) platform::DestroyWindow(window_);  // also stops its timers
}

// Answers 0 for every message; a timer message carries in wParam the dialog's own timer id, as
// SetTimer registered it.
intptr_t CSkinDialog::WindowProc(const platform::Message& message) {
  if (message.message == platform::kMessageTimer) OnTimer(int(message.wParam));
  return 0;
}

void CSkinDialog::SetSkin(int bitmapId) { SetSkin(CSkinPictures::Load(bitmapId)); }

// Converting to RGB32 gives painting and RegionFromBitmap one pixel layout. A null picture leaves
// the dialog with no background and no buttons, but keeps its size and place.
void CSkinDialog::SetSkin(const QImage& picture) {
  ClearSkin();
  background_ = picture.isNull() ? QImage() : picture.convertToFormat(QImage::Format_RGB32);
  if (background_.isNull()) {
    update();
    return;
  }
  // Changing this flag on a visible widget hides it, so visibility is read first and the window is
  // shown again afterwards.
  if (!(windowFlags() & Qt::FramelessWindowHint)) {
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::FramelessWindowHint, true);  // hides a shown window
    if (wasVisible) show();
  }
  region_ = RegionFromBitmap(background_);
  // An empty mask would mean "no mask"; a skin that is all magenta hides the window.
  setMask(region_.isEmpty() ? QRegion(-1, -1, 1, 1) : region_);
  // A fixed size keeps the window from being resized away from its picture.
  setFixedSize(background_.size());
  // Centres on the whole screen geometry, not the available area: for a 1920x1080 screen at 0,0
  // and a 400x300 picture the window goes to 760,390.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.x() + (area.width() - background_.width()) / 2, area.y() + (area.height() - background_.height()) / 2);
  }
  update();
}

// Only the picture and the buttons go; the mask, the fixed size and region_ stay as they were.
void CSkinDialog::ClearSkin() {
  background_ = QImage();
  // Deferred: ClearSkin may run inside one of these buttons' click handlers.
  for (CSkinButton* button : buttons_) {
    button->hide();
    button->deleteLater();
  }
  buttons_.clear();
  nextButtonIndex_ = 0;  // indexes stay equal to positions in the array
}

CSkinButton* CSkinDialog::AddSkinButton(int bitmapId, const QString& name, bool checkMode, const QRect& rect) {
  return AddSkinButton(CSkinPictures::Load(bitmapId), name, checkMode, rect);
}

// The button gets nextButtonIndex_, which equals its position in buttons_, so
// OnSkinButtonClickedByIndex can map the index back to this button.
CSkinButton* CSkinDialog::AddSkinButton(const QImage& strip, const QString& name, bool checkMode, const QRect& rect) {
  auto* button = new CSkinButton(this);
  button->setGeometry(rect);
  button->InitFromStrip(name, nextButtonIndex_, checkMode, strip);
  buttons_.push_back(button);
  ++nextButtonIndex_;
  button->show();
  return button;
}

// Linear search; a later button that shares a name is never found here.
CSkinButton* CSkinDialog::FindSkinButton(const QString& name) const {
  for (CSkinButton* button : buttons_) {
    if (button->Name() == name) return button;
  }
  return nullptr;
}

void CSkinDialog::MoveSkinButton(const QString& name, int x, int y) {
  // The button keeps its frame size, so only its top-left corner changes.
  if (CSkinButton* button = FindSkinButton(name)) button->setGeometry(QRect(QPoint(x, y), button->FrameSize()));
}

// Flags are tested in the order left, right, below, and each match overwrites the one before, so
// below wins when several are set and no flag puts the button at 0,0. Example: an anchor at 10,20
// sized 40x30, with gap 5 and kPlaceRight, places the button at 55,20.
void CSkinDialog::PlaceSkinButton(const QString& name, const QString& anchorName, int flags, int gap) {
  const CSkinButton* anchor = FindSkinButton(anchorName);
  CSkinButton* button = FindSkinButton(name);
  if (!anchor || !button) return;
  const QRect a = anchor->geometry();
  QPoint at(0, 0);
  if (flags & kPlaceLeft) at = QPoint(a.x() - button->FrameSize().width() - gap, a.y());
  if (flags & kPlaceRight) at = QPoint(a.x() + a.width() + gap, a.y());
  if (flags & kPlaceBelow) at = QPoint(a.x(), a.y() + a.height() + gap);
  button->setGeometry(QRect(at, button->FrameSize()));
}

void CSkinDialog::ShowSkinButton(const QString& name, bool show) {
  if (CSkinButton* button = FindSkinButton(name)) button->setVisible(show);
}

void CSkinDialog::EnableSkinButton(const QString& name, bool enable) {
  if (CSkinButton* button = FindSkinButton(name)) button->setEnabled(enable);
}

void CSkinDialog::SetSkinButtonCheck(const QString& name, bool check) {
  if (CSkinButton* button = FindSkinButton(name)) button->SetCheck(check);
}

bool CSkinDialog::GetSkinButtonCheck(const QString& name) const {
  const CSkinButton* button = FindSkinButton(name);
  // An unknown name reads as unchecked.
  return button && button->Check();
}

bool CSkinDialog::OnSkinButtonClickedByIndex(int64_t index) {
  // Negative indexes are rejected before the cast to size_t could wrap them into huge positions.
  if (index < 0 || index >= int64_t(buttons_.size())) throw std::out_of_range("skin button index");
  return OnSkinButtonClicked(buttons_[size_t(index)]->Name());
}

// The base accepts every click.
bool CSkinDialog::OnSkinButtonClicked(const QString&) { return true; }

// A dialog ended inside OnInitDialog returns the code given to done() without entering exec(). The
// flag is cleared and initialised_ stays set, so a later DoModal skips initialisation and runs the
// loop.
int CSkinDialog::DoModal() {
  EnsureInitialised();
  if (endedDuringInit_) {
    endedDuringInit_ = false;
    return result();
  }
  return exec();
}

// initialised_ is set before OnInitDialog runs, so a show or DoModal reached from inside it does
// not start initialisation again; initialising_ lets done() tell an ending during initialisation
// from a normal one.
void CSkinDialog::EnsureInitialised() {
  if (initialised_) return;
  initialised_ = initialising_ = true;
  OnInitDialog();
  initialising_ = false;
}

// Only the first show runs initialisation. When initialisation ended the dialog, the window is not
// shown at all, and for a modal dialog the ending is queued for exec()'s loop.
void CSkinDialog::setVisible(bool visible) {
  if (visible && !initialised_) {
    EnsureInitialised();
    if (endedDuringInit_) {
      endedDuringInit_ = false;
      // exec() shows us and then loops: end that loop as soon as it runs.
      if (isModal()) {
        QMetaObject::invokeMethod(this, [this, code = result()] { QDialog::done(code); }, Qt::QueuedConnection);
      }
      return;
    }
  }
  QDialog::setVisible(visible);
}

// Every timer is stopped before the dialog closes; KillTimer removes each id from its container,
// so both loops shrink to empty.
void CSkinDialog::done(int result) {
  while (!timers_.empty()) KillTimer(*timers_.begin());
  while (!qtTimers_.empty()) KillTimer(qtTimers_.begin()->first);
  if (initialising_) endedDuringInit_ = true;
  QDialog::done(result);
}

// Killing first lets an id be set again without leaving its old timer running, whichever kind it
// was. Periods of zero or below become 1 ms.
void CSkinDialog::SetTimer(int id, int milliseconds) {
  KillTimer(id);
  if (window_ && platform::SetTimer(window_, uintptr_t(id), uint32_t(std::max(milliseconds, 1)))) {
    timers_.insert(id);
    return;
  }
  qtTimers_[id] = startTimer(std::max(milliseconds, 1));  // no window: Qt's timers still serve
}

// An id may be in either container; an unknown id does nothing.
void CSkinDialog::KillTimer(int id) {
  if (timers_.erase(id)) platform::KillTimer(window_, uintptr_t(id));
  const auto found = qtTimers_.find(id);
  if (found == qtTimers_.end()) return;
  killTimer(found->second);
  qtTimers_.erase(found);
}

void CSkinDialog::OnTimer(int) {}

// Qt timer ids are mapped back to dialog ids by a linear scan; events for timers not in qtTimers_
// go on to QDialog.
void CSkinDialog::timerEvent(QTimerEvent* event) {
  for (const auto& [id, qtId] : qtTimers_) {
    if (qtId == event->timerId()) {
      OnTimer(id);
      return;
    }
  }
  QDialog::timerEvent(event);
}

// Without a skin the dialog paints as a plain QDialog; with one, the picture covers the whole
// fixed-size window and nothing else is drawn.
void CSkinDialog::paintEvent(QPaintEvent* event) {
  if (background_.isNull()) {
    QDialog::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.drawImage(0, 0, background_);
}

// Other buttons go on to QDialog. When the window system takes over the move, no local drag state
// is kept; otherwise the pointer's offset from the window corner is stored, e.g. a press at global
// 500,300 on a window at 400,250 stores 100,50.
void CSkinDialog::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QDialog::mousePressEvent(event);
    return;
  }
  // Presses on the background move the window, as a caption would.
  if (windowHandle() && windowHandle()->startSystemMove()) return;
  dragging_ = true;
  dragOffset_ = event->globalPosition().toPoint() - pos();
}

// The window follows the pointer while the left button stays down, and the stored offset keeps the
// grabbed point under the pointer.
void CSkinDialog::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - dragOffset_);
    return;
  }
  QDialog::mouseMoveEvent(event);
}

void CSkinDialog::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
  QDialog::mouseReleaseEvent(event);
}

// Return and Enter end the dialog with kDialogOk whatever has focus; other keys go on to QDialog,
// which sends Escape to the overridden reject().
void CSkinDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CSkinDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Repaints after any state change that leaves the window not minimised, such as a restore.
  if (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized)) update();
}
