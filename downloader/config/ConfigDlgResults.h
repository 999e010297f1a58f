// What the download program does once its settings dialog has ended: after a
// confirmation it hands the new download limit on and makes or removes the desktop
// shortcut when that switch changed. The main dialog wires in its own actions.
#pragma once

#include <cstdint>
#include <functional>

class CConfigDlg;

struct ConfigDlgActions {
  // The parallel-download checker's new limit (the saved MultiDownloadCount).
  std::function<void(int32_t limit)> setDownloadLimit;
  // Makes (true) or removes (false) the desktop shortcut; failures are ignored.
  std::function<void(bool on)> setDesktopShortcut;
};

// `result` is the dialog's modal result; nothing happens unless it is a confirmation.
void ApplyConfigDlgResults(const CConfigDlg& dialog, int result, const ConfigDlgActions& actions);
