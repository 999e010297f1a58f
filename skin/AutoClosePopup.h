// What the two pop-ups share: a modal skinned dialog that, when given a time, ends
// itself with kDialogOk that long after it appears (timer TIMER_AUTO_CLOSE).
#pragma once

#include "skin/SkinDialog.h"

class CAutoClosePopup : public CSkinDialog {
  Q_OBJECT

 public:
  static constexpr int TIMER_AUTO_CLOSE = 1;

  using CSkinDialog::CSkinDialog;

  // Milliseconds; 0 or less never closes by itself.
  void SetAutoCloseTime(int milliseconds) { autoCloseMs_ = milliseconds; }

 protected:
  void OnTimer(int id) override;
  void showEvent(QShowEvent* event) override;

 private:
  int autoCloseMs_ = 0;
};
