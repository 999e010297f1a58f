/*
 * Shows a skinned notice whose picture and confirm button come from the selected program's shared
 * ids. The button goes to 150,158 at init and again after each resize once ready_ is set, and
 * confirm closes the dialog with kDialogOk.
 */
#include "skin/TALQErrDlg.h"

#include "skin/SkinPictures.h"

TALQErrDlg::TALQErrDlg(QWidget* parent) : CAutoClosePopup(parent) {}

void TALQErrDlg::OnInitDialog() {
  const SkinSharedIds& ids = CSkinPictures::Shared();
  SetSkin(ids.blockedBackground);
  AddSkinButton(ids.confirmButton, QStringLiteral("BTN_CONFIRM"), false);
  ready_ = true;
  MoveSkinButton(QStringLiteral("BTN_CONFIRM"), 150, 158);
}

void TALQErrDlg::resizeEvent(QResizeEvent* event) {
  CAutoClosePopup::resizeEvent(event);
  if (ready_) MoveSkinButton(QStringLiteral("BTN_CONFIRM"), 150, 158);
}

bool TALQErrDlg::OnSkinButtonClicked(const QString& name) {
  // Other button names return false, so the caller handles them.
  if (name != QLatin1String("BTN_CONFIRM")) return false;
  done(kDialogOk);
  return true;
}
