// The general message box of both clients: a text of one to three lines on a skinned
// frame, an OK button and optionally a Cancel button, closing itself after a given
// time when asked to. Run modally with DoModal(): kDialogOk after OK, Enter or the
// timer; kDialogCancel after Cancel or Escape.
#pragma once

#include <QString>

#include "skin/AutoClosePopup.h"
#include "skin/Label.h"

class CNoticeDlg : public CAutoClosePopup {
  Q_OBJECT

 public:
  static constexpr int kMessageLabelId = 1002;

  explicit CNoticeDlg(QWidget* parent = nullptr);

  void SetMessage(const QString& message) { message_ = message; }
  void SetWithCancel(bool withCancel) { withCancel_ = withCancel; }
  // 1, 2 or 3 by the lines the message needs: the text starts higher for more lines.
  void SetSizeKind(int kind) { sizeKind_ = kind; }

  const CLabel& MessageLabel() const { return label_; }
  bool OnSkinButtonClicked(const QString& name) override;

 protected:
  void OnInitDialog() override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Layout();

  QString message_;
  bool ready_ = false;
  bool withCancel_ = false;
  int sizeKind_ = 1;
  CLabel label_;
};
