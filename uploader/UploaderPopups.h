// The pop-ups of the upload client's main dialog: message boxes, the skinned notice
// and the blocked-content notice, each run modally. Behind an interface so that the
// dialog's tests answer them instead of a person.
#pragma once

#include <QString>

class QWidget;

class UploaderPopups {
 public:
  virtual ~UploaderPopups() = default;
  // A message box with an OK button.
  virtual void MessageBox(QWidget* owner, const QString& text) = 0;
  // The skinned notice (CNoticeDlg): kDialogOk or kDialogCancel.
  virtual int Notice(QWidget* owner, const QString& text, int sizeKind, int autoCloseMs, bool withCancel) = 0;
  // The blocked-content notice (TALQErrDlg).
  virtual void BlockedNotice(QWidget* owner, int autoCloseMs, int skinKind) = 0;
};

// The pop-ups a person sees.
class ShownUploaderPopups : public UploaderPopups {
 public:
  void MessageBox(QWidget* owner, const QString& text) override;
  int Notice(QWidget* owner, const QString& text, int sizeKind, int autoCloseMs, bool withCancel) override;
  void BlockedNotice(QWidget* owner, int autoCloseMs, int skinKind) override;
};
