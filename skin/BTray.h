// Puts a main dialog into the desktop's tray when the user hides it, takes it out
// again, and shows the tray icon's two-item menu. Where the desktop has no tray the
// dialog is minimised instead of hidden, so it can always be reached again.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

class QMenu;
class QWidget;

inline constexpr int WM_TRAY_NOTIFY = 21025;  // the icon's notification to its owner
inline constexpr int ID_TRAY_OPEN = 21026;    // menu command "열기"
inline constexpr int ID_TRAY_EXIT = 21027;    // menu command "종료"

class CBTray : public QObject {
  Q_OBJECT

 public:
  using CommandHandler = std::function<void(int command)>;

  // `iconId` is a picture id of the selected program; `onCommand` gets ID_TRAY_OPEN or
  // ID_TRAY_EXIT from the menu.
  CBTray(const QString& tip, int iconId, QWidget* owner, CommandHandler onCommand);
  ~CBTray() override;

  void MinimizeToTray();
  void RestoreFromTray();
  void ShowMenu();
  // The menu ShowMenu runs: "열기" (the default, shown bold) and "종료".
  std::unique_ptr<QMenu> BuildMenu();

  bool InTray() const;
  static bool TrayAvailable();
  const QString& Tip() const { return tip_; }

  // What a click on the icon does: a left release or a right press opens the menu,
  // a double click restores the window.
  void OnActivated(QSystemTrayIcon::ActivationReason reason);

 private:
  QString tip_;
  QIcon icon_;
  QWidget* owner_;
  CommandHandler onCommand_;
  std::unique_ptr<QSystemTrayIcon> tray_;
};
