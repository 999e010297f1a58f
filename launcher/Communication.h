// The launcher's hub: it owns and starts the request workers and the local web
// server, builds the launcher's identity record and owns the request hand-off. It
// is built by the program's entry, which calls Init at start and Close at stop.
//
// Order matters both ways: the server knows its request workers and identity before
// it accepts anything; Close ends the hand-off's waits, then the request workers
// (which hold connections of the server), then the server.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "launcher/EngineIdentity.h"
#include "launcher/LauncherSettings.h"
#include "launcher/handoff/RequestHandOff.h"
#include "platform/PollableStop.h"
#include "launcher/web/WebEngineServer.h"
#include "launcher/web/WebEngineWorker.h"

class CCommunication {
 public:
  struct Options {
    platform::SessionSource* sessions = nullptr;  // default: logind
    CRequestHandOff::ProgramFinder finder;        // default: the process table
    uint32_t pauseMs = CRequestHandOff::kPauseMs;
    bool printIdentity = true;
    WebConnectionLimits connectionLimits;
  };

  explicit CCommunication(LauncherSettings settings);
  CCommunication(LauncherSettings settings, Options options);
  // Closes the hub when Close has not run.
  ~CCommunication();
  CCommunication(const CCommunication&) = delete;
  CCommunication& operator=(const CCommunication&) = delete;

  // Starts the request workers and the server; prints UID, PCName and the listen
  // port. 1 when both run, 0 otherwise (what did start is ended by Close).
  int Init();
  // 1 when it closed the hub, 0 when it was already closed.
  int Close();

  // The server while the hub is open (null otherwise); used by the request workers.
  CWebEngineServer* Server() { return server_.get(); }
  const LauncherSettings& Settings() const { return settings_; }
  CRequestHandOff& HandOff() { return *handOff_; }
  const _ENGINE_IDENTITY& Identity() const { return identity_; }
  uint16_t ListenPort() const;
  // The pages' progress figure: raised by `step` for every message event of any
  // page; returns the new value.
  int AddProgress(int step) { return progress_.fetch_add(step) + step; }

 private:
  LauncherSettings settings_;
  Options options_;
  platform::PollableStop stop_;
  std::unique_ptr<CRequestHandOff> handOff_;
  _ENGINE_IDENTITY identity_;
  std::unique_ptr<CWebEngineServer> server_;
  CWebEngineWorkerService workers_;
  std::atomic<int> state_{0};  // 0 open, 2 closed
  std::atomic<int> progress_{0};
};
