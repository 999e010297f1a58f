// The fixed notice shown when the content filter blocks a file as illegally filmed
// content: the whole message is part of its skin picture; one confirm button; it can
// close itself after a given time.
#pragma once

#include "skin/AutoClosePopup.h"

class TALQErrDlg : public CAutoClosePopup {
  Q_OBJECT

 public:
  explicit TALQErrDlg(QWidget* parent = nullptr);

  // 1 from the upload client, 2 from the download client; both show the program's
  // own blocked-content picture.
  void SetSkinKind(int kind) { skinKind_ = kind; }
  int SkinKind() const { return skinKind_; }

  bool OnSkinButtonClicked(const QString& name) override;

 protected:
  void OnInitDialog() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool ready_ = false;
  int skinKind_ = 0;
};
