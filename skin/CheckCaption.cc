/*
 * Applies one on/off state to both the caption colour and the skin button, then stores it in
 * shownOn.
 */
#include "skin/CheckCaption.h"

#include "skin/Label.h"
#include "skin/SkinDialog.h"

void ShowCheckCaption(CSkinDialog& dialog, const QString& button, CLabel& caption, bool& shownOn, bool on) {
  caption.SetTextColor(on ? QColor(52, 162, 241) : QColor(Qt::black));
  caption.repaint();
  dialog.SetSkinButtonCheck(button, on);
  shownOn = on;
}
