/*
 * The pop-ups a person sees: each method builds its dialog on the stack, sets it up, runs it
 * modally and returns only after it closes.
 */
#include "uploader/UploaderPopups.h"

#include <QMessageBox>

#include "skin/NoticeDlg.h"
#include "skin/TALQErrDlg.h"

void ShownUploaderPopups::MessageBox(QWidget* owner, const QString& text) {
  // No icon, a fixed title and a single OK button, owned by `owner`.
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("vellicore"), text, QMessageBox::Ok, owner);
  box.exec();
}

int ShownUploaderPopups::Notice(QWidget* owner, const QString& text, int sizeKind, int autoCloseMs, bool withCancel) {
  CNoticeDlg notice(owner);
  notice.SetMessage(text);
  notice.SetSizeKind(sizeKind);
  notice.SetAutoCloseTime(autoCloseMs);
  notice.SetWithCancel(withCancel);
  // The dialog's own result is passed back unchanged.
  return notice.DoModal();
}

void ShownUploaderPopups::BlockedNotice(QWidget* owner, int autoCloseMs, int skinKind) {
  TALQErrDlg notice(owner);
  notice.SetSkinKind(skinKind);
  notice.SetAutoCloseTime(autoCloseMs);
  // The result of the blocked notice is dropped.
  notice.DoModal();
}
