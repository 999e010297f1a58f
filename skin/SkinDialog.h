// The base of every skinned dialog: a frameless window drawn entirely by one skin
// picture whose magenta areas are cut out of the window shape, centred on the
// primary screen at the picture's size and moved by dragging its background. Its
// buttons are skin buttons created at run time and addressed by name; a click
// reaches the derived dialog as OnSkinButtonClicked with the button's name. Each
// dialog is also a window of the message layer, pumped by Qt's event loop, so other
// threads and programs can send to it and its timers arrive by id.
#pragma once

#include <QDialog>
#include <QImage>
#include <QRegion>
#include <QString>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/messages/WindowMessage.h"

class CSkinButton;

// Modal results.
inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancel = 2;

class CSkinDialog : public QDialog {
  Q_OBJECT

 public:
  // Flags of PlaceSkinButton.
  enum PlaceFlag { kPlaceRight = 1, kPlaceLeft = 2, kPlaceBelow = 4 };

  // A non-empty `windowClass` makes the dialog's window findable by that class name.
  explicit CSkinDialog(QWidget* parent = nullptr, const std::string& windowClass = {});
  ~CSkinDialog() override;

  // The dialog's window in the message layer; 0 when the layer could not make one.
  platform::WindowHandle Window() const { return window_; }

  // Gives the dialog its skin: a bitmap id of the selected program, or a picture.
  // Clears the skin buttons first. Without a picture the dialog keeps its size,
  // its place and its rectangular shape.
  void SetSkin(int bitmapId);
  void SetSkin(const QImage& picture);
  void ClearSkin();
  const QImage& Background() const { return background_; }
  // The shape last given to the window; empty when it keeps its rectangle.
  const QRegion& SkinRegion() const { return region_; }

  CSkinButton* AddSkinButton(int bitmapId, const QString& name, bool checkMode, const QRect& rect = {});
  CSkinButton* AddSkinButton(const QImage& strip, const QString& name, bool checkMode, const QRect& rect = {});
  // The first button added with this name, or null.
  CSkinButton* FindSkinButton(const QString& name) const;
  void MoveSkinButton(const QString& name, int x, int y);
  void PlaceSkinButton(const QString& name, const QString& anchorName, int flags, int gap);
  void ShowSkinButton(const QString& name, bool show);
  void EnableSkinButton(const QString& name, bool enable);
  void SetSkinButtonCheck(const QString& name, bool check);
  bool GetSkinButtonCheck(const QString& name) const;

  // A button's click: throws std::out_of_range for an index outside the buttons.
  bool OnSkinButtonClickedByIndex(int64_t index);
  // What a derived dialog does for a click. True lets the button finish its release.
  virtual bool OnSkinButtonClicked(const QString& name);

  // Runs the dialog modally: initialises it once, then the modal loop. Answers the
  // result given to done(); a dialog ended during its initialisation does not loop.
  int DoModal();

  // Timers by id, as the dialogs know them; each expiry calls OnTimer(id).
  void SetTimer(int id, int milliseconds);
  void KillTimer(int id);
  bool HasTimer(int id) const { return timers_.count(id) != 0 || qtTimers_.count(id) != 0; }

  void setVisible(bool visible) override;
  void done(int result) override;
  void accept() override { done(kDialogOk); }
  void reject() override { done(kDialogCancel); }

 protected:
  // Runs once, before the dialog is first shown; may end the dialog with done().
  virtual void OnInitDialog() {}
  virtual void OnTimer(int id);
  // Messages to the dialog's window, on this thread; timers go on to OnTimer.
  virtual intptr_t WindowProc(const platform::Message& message);

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void EnsureInitialised();

  int nextButtonIndex_ = 0;
  std::vector<CSkinButton*> buttons_;
  QImage background_;
  QRegion region_;
  bool initialised_ = false;
  bool initialising_ = false;
  bool endedDuringInit_ = false;
  bool dragging_ = false;
  QPoint dragOffset_;
  platform::WindowHandle window_ = 0;
  std::set<int> timers_;        // timers of the message layer
  std::map<int, int> qtTimers_;  // without a window: dialog's timer id -> Qt timer id
};
