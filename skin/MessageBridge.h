// Lets Qt's event loop pump the user-interface thread's window-message queue, so
// messages, sends from other threads and timers of the thread's windows are handled
// whenever Qt's loop runs, modal loops included. PostQuitMessage on that thread ends
// the application's event loop with its code.
#pragma once

class CMessageBridge {
 public:
  // Installs the bridge for the calling thread, once; the thread must be the
  // application's thread. False without an application or a message queue.
  static bool Install();
  static bool Installed();
};
