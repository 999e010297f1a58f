/*
 * After a confirmed dialog, reloads the saved settings and passes their download count on, then
 * runs the shortcut action only when the dialog recorded a change. Unset actions are skipped.
 */
#include "downloader/config/ConfigDlgResults.h"

#include "downloader/config/ConfigDlg.h"
#include "foundation/RegistryEx.h"

void ApplyConfigDlgResults(const CConfigDlg& dialog, int result, const ConfigDlgActions& actions) {
  if (result != kDialogOk) return;
  _REG_SETTINGS settings;
  settings.LoadSettings();
  if (actions.setDownloadLimit) actions.setDownloadLimit(settings.MultiDownloadCount);
  if (dialog.ShortcutChanged() && actions.setDesktopShortcut) actions.setDesktopShortcut(dialog.NewShortcutValue() == 1);
}
