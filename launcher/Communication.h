// The launcher's hub: it owns and starts the request workers, the stream client and
// the local web server, builds the launcher's identity record, owns the request
// hand-off and keeps the map from a player's connection to its stream. It is built
// by the program's entry, which calls Init at start and Close at stop.
//
// Order matters both ways: the server knows its request workers and identity, and
// the stream client runs, before the server accepts anything; Close ends the
// hand-off's waits and the stream starts' requests, then the request workers (which
// hold connections of the server), then the stream client (its peer sessions), then
// the server; no peer session or stream buffer outlives Close.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "launcher/EngineIdentity.h"
#include "launcher/LauncherSettings.h"
#include "launcher/handoff/RequestHandOff.h"
#include "platform/PollableStop.h"
#include "launcher/web/WebEngineServer.h"
#include "launcher/web/WebEngineWorker.h"

class CStreamSessionManager;
class CWebEngineClient;
class CWebEngineServer;
class CWebEngineUser;
class WebUserRef;
struct _STREAM_REQUEST;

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
  // The stream client while it runs (null when it could not start, and after Close).
  CWebEngineClient* StreamClient() { return streamClient_.get(); }

  // A stream for the player's connection (a request worker): the manager sends the
  // 206 header, finds the file's peers (the cached record, else the seed server,
  // tracker and CDN host, which block this worker within their time-outs) and starts
  // its sessions. Null when the connection went or the relay is not running.
  std::shared_ptr<CStreamSessionManager> CreateStreamSessionManager(WebUserRef& user, const _STREAM_REQUEST& request);
  // The connection closed or its stream ended: the hub lets go of its manager.
  void DeleteStreamSessionManager(CWebEngineUser* user, uint32_t serial);
  size_t StreamCount();
  // Streams whose every byte has not yet been confirmed sent to their player.
  size_t UndeliveredStreamCount();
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
  std::unique_ptr<CWebEngineClient> streamClient_;
  std::unique_ptr<CWebEngineServer> server_;
  CWebEngineWorkerService workers_;
  struct StreamEntry {
    uint32_t serial = 0;
    std::shared_ptr<CStreamSessionManager> manager;
  };
  std::mutex streamsLock_;
  std::map<CWebEngineUser*, StreamEntry> streams_;
  std::atomic<int> state_{0};  // 0 open, 2 closed
  std::atomic<int> progress_{0};
};
