// vellicore-launcher: the launcher service of the Vellicore client suite.
//   (no argument, or more than one)  run: under systemd as the service, else in the
//                                    debug console mode
//   -i / -u / -s                     install and start / stop and remove / start
#include <string_view>

#include "launcher/LauncherService.h"

int main(int argc, char** argv) {
  if (argc == 2) return RunServiceCommand(argv[1]);
  // Before any thread exists, so that every thread leaves the stop signals to the
  // main thread's wait.
  BlockStopSignals();
  return RunServiceOrConsole();
}
