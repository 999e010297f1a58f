/*
 * Arms the auto-close timer on every show; any timer fires once, and TIMER_AUTO_CLOSE ends the
 * dialog with kDialogOk.
 */
#include "skin/AutoClosePopup.h"

void CAutoClosePopup::showEvent(QShowEvent* event) {
  CSkinDialog::showEvent(event);
  if (autoCloseMs_ > 0) SetTimer(TIMER_AUTO_CLOSE, autoCloseMs_);
}

void CAutoClosePopup::OnTimer(int id) {
  KillTimer(id);
  if (id == TIMER_AUTO_CLOSE) done(kDialogOk);
}
