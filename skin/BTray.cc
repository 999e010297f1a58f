/*
 * Keeps a tray icon for one owner window. MinimizeToTray creates the icon on first use, shows it
 * and hides the owner; RestoreFromTray hides the icon and brings the owner back. Clicks on the
 * icon reach OnActivated, which opens the menu or restores the window. The menu's two actions
 * report ID_TRAY_OPEN or ID_TRAY_EXIT through the handler given at construction, and nothing is
 * reported when that handler is empty.
 */
#include "skin/BTray.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPixmap>
#include <QWidget>

#include "skin/SkinPictures.h"

CBTray::CBTray(const QString& tip, int iconId, QWidget* owner, CommandHandler onCommand)
    : tip_(tip.left(127)),  // the tray's tip holds 127 characters
      icon_(QPixmap::fromImage(CSkinPictures::Load(iconId))),
      owner_(owner),
      onCommand_(std::move(onCommand)) {}

CBTray::~CBTray() = default;

bool CBTray::TrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool CBTray::InTray() const { return tray_ && tray_->isVisible(); }

void CBTray::MinimizeToTray() {
  if (!TrayAvailable()) {
    owner_->showMinimized();  // no tray to come back from: stay in the task bar
    return;
  }
  if (!tray_) {
    // The icon is made once and kept, so repeated minimising never connects the activated signal
    // twice.
    tray_ = std::make_unique<QSystemTrayIcon>(icon_);
    connect(tray_.get(), &QSystemTrayIcon::activated, this, &CBTray::OnActivated);
  }
  tray_->setToolTip(tip_);
  tray_->show();
  owner_->showMinimized();
  owner_->hide();
}

void CBTray::RestoreFromTray() {
  if (tray_) tray_->hide();
  owner_->show();
  owner_->showNormal();
  owner_->raise();
  owner_->activateWindow();
}

std::unique_ptr<QMenu> CBTray::BuildMenu() {
  auto menu = std::make_unique<QMenu>();
  QAction* open = menu->addAction(QStringLiteral("열기"));
  QAction* exit = menu->addAction(QStringLiteral("종료"));
  QFont bold = open->font();
  bold.setBold(true);
  open->setFont(bold);
  menu->setDefaultAction(open);
  connect(open, &QAction::triggered, this, [this] { if (onCommand_) onCommand_(ID_TRAY_OPEN); });
  connect(exit, &QAction::triggered, this, [this] { if (onCommand_) onCommand_(ID_TRAY_EXIT); });
  return menu;
}

void CBTray::ShowMenu() {
  owner_->activateWindow();
  std::unique_ptr<QMenu> menu = BuildMenu();
  const QPoint cursor = QCursor::pos();
  // exec blocks until the menu closes; the unique_ptr then deletes the menu and its actions. For
  // example, a cursor at y 1050 and a hint 50 high put the menu's top at 1000.
  menu->exec(cursor - QPoint(0, menu->sizeHint().height()));  // bottom edge at the cursor
}

void CBTray::OnActivated(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::Context:
      ShowMenu();
      break;
    case QSystemTrayIcon::DoubleClick:
      RestoreFromTray();
      break;
    default:
      break;
  }
}
