/*
 * The setters are called before the dialog is shown. OnInitDialog then loads the shared notice
 * skin and buttons and marks the dialog ready; from then on every resize reruns Layout. The
 * message is copied into the label on each show, before the base class starts any auto-close
 * timer. Either skin button ends the dialog.
 */
#include "skin/NoticeDlg.h"

#include "skin/SkinPictures.h"

CNoticeDlg::CNoticeDlg(QWidget* parent) : CAutoClosePopup(parent), label_(this) {
  label_.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label_.setWordWrap(true);
}

void CNoticeDlg::OnInitDialog() {
  const SkinSharedIds& ids = CSkinPictures::Shared();
  SetSkin(ids.noticeBackground);
  if (withCancel_) AddSkinButton(ids.cancelButton, QStringLiteral("BTN_ALERT_CANCEL"), false);
  AddSkinButton(ids.okButton, QStringLiteral("BTN_ALERT_OK"), false);
  label_.SetFontSize(-12);
  label_.SetTextColor(Qt::black);
  label_.SetHollowBackground(true);  // the message is written straight onto the skin
  ready_ = true;
  Layout();
}

void CNoticeDlg::Layout() {
  if (!ready_) return;
  if (withCancel_) {
    MoveSkinButton(QStringLiteral("BTN_ALERT_OK"), 96, 174);
    PlaceSkinButton(QStringLiteral("BTN_ALERT_CANCEL"), QStringLiteral("BTN_ALERT_OK"), kPlaceRight, 5);
  } else {
    MoveSkinButton(QStringLiteral("BTN_ALERT_OK"), 155, 174);
  }
  // Kind 1 puts the text at y 90, kind 2 at y 75 and any other kind at y 60; on a dialog 239 high
  // the label then runs 169 pixels down.
  const int top = sizeKind_ == 1 ? 90 : sizeKind_ == 2 ? 75 : 60;
  label_.setGeometry(0, top, width(), height() - 70);
  if (const QWidget* owner = parentWidget()) {
    const QRect area = owner->window()->frameGeometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  }
}

void CNoticeDlg::resizeEvent(QResizeEvent* event) {
  CAutoClosePopup::resizeEvent(event);
  Layout();
}

void CNoticeDlg::showEvent(QShowEvent* event) {
  label_.SetText(message_);
  CAutoClosePopup::showEvent(event);
}

bool CNoticeDlg::OnSkinButtonClicked(const QString& name) {
  if (name == QLatin1String("BTN_ALERT_OK")) done(kDialogOk);
  if (name == QLatin1String("BTN_ALERT_CANCEL")) done(kDialogCancel);
  return true;
}
