// Runs a dialog modally from a test: `step` is called every 10 ms inside the modal
// loop until the dialog ends; a watchdog ends it with -1 after `limitMs`, so no test
// can hang on a dialog that does not close.
#pragma once

#include <QTimer>
#include <functional>

#include "skin/SkinDialog.h"

namespace skintest {

inline int RunModal(CSkinDialog& dialog, const std::function<void()>& step, int limitMs = 5000) {
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, &dialog, [&] {
    if (dialog.isVisible()) step();
  });
  ticker.start(10);
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, &dialog, [&] { dialog.done(-1); });
  watchdog.start(limitMs);
  return dialog.DoModal();
}

}  // namespace skintest
