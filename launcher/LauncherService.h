// The launcher program's two ways of running. Started by systemd (Type=notify), it
// reports readiness once the engine runs and stops on SIGTERM; a start failure is
// reported to systemd and ends the process with status 1. Started by hand, it runs
// the debug console mode: it stops on a key, or, when standard input is closed, on
// SIGINT or SIGTERM. With one argument it runs a service command instead.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "launcher/Communication.h"

// The service object: starts and stops the engine (the hub).
class CWebEngine_Service {
 public:
  // Loads the configuration and starts the hub; false with *error when either fails.
  bool Start(std::string* error);
  // Closes the hub; false when it was not running.
  bool Stop();
  CCommunication* Hub() { return hub_.get(); }

 private:
  std::unique_ptr<CCommunication> hub_;
};

// Whether systemd started this very process (it names our pid in SYSTEMD_EXEC_PID).
bool StartedByServiceManager();

// Blocks SIGINT and SIGTERM in this thread and every thread it starts from now on:
// they are taken by the stop waits. Call first thing in main.
void BlockStopSignals();

// Runs the engine until it is told to stop; the process's exit status.
int RunServiceOrConsole();

// "-i", "-u" or "-s": 0 when the command succeeded, 1 otherwise (and for any other
// argument).
int RunServiceCommand(std::string_view argument);
