// The launcher's local web server: a completion-port service on 127.0.0.1 whose
// sessions are CWebEngineUser connections. It finds its port (the first from the
// pages' port upward that nothing answers and that it can bind), keeps five accepts
// outstanding, and keeps two registries of its open connections: by serial number
// and by service tag. Request workers and identity are given to it before it
// accepts anything.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/XLock.h"
#include "launcher/EngineIdentity.h"
#include "launcher/net/IocpServer.h"
#include "launcher/web/LocalRequestPolicy.h"
#include "launcher/web/WebEngineUser.h"

class CCommunication;
class CQMTService;

// A connection as the registries name it: the pointer is only a key; it is used
// through WebUserRef, which checks it against the serial.
struct WebUserEntry {
  CWebEngineUser* user = nullptr;
  uint32_t serial = 0;
};

// Limits that keep idle connections from holding the session slots others need;
// tests shorten them.
struct WebConnectionLimits {
  static constexpr uint32_t kHttpIdleMs = 30000;
  // A connection that is not a socket.io page and has no request with the workers
  // is closed after this long without a request.
  uint32_t httpIdleMs = kHttpIdleMs;
};

class CWebEngineServer : public CIocpServerT<CWebEngineUser> {
 public:
  CWebEngineServer();
  ~CWebEngineServer() override;

  // The network library's own diagnostics are dropped.
  void Log(const char* format, ...) override __attribute__((format(printf, 2, 3)));

  // Set before CreateOnFreePort.
  void SetRequestWorkers(CQMTService* workers) { workers_.store(workers, std::memory_order_release); }
  void SetIdentity(const _ENGINE_IDENTITY& identity) { identity_ = identity; }
  void SetAllowedOrigins(const std::vector<std::string>& origins) { allowedOrigins_ = origins; }
  void SetConnectionLimits(const WebConnectionLimits& limits) { limits_ = limits; }
  // The hub whose routing a connection may run itself for the requests it answers
  // where they are framed; without one every request goes to the request workers.
  void SetHub(CCommunication* hub) { hub_.store(hub, std::memory_order_release); }

  // Starts the service and listens on the first port from `firstPort` up at which
  // nothing answers and the bind succeeds (0: a port the system picks). Then keeps
  // five accepts outstanding. 1 / 0.
  int CreateOnFreePort(uint16_t firstPort);

  uint16_t Port() const { return port_.load(); }
  CQMTService* RequestWorkers() const { return workers_.load(std::memory_order_acquire); }
  CCommunication* Hub() const { return hub_.load(std::memory_order_acquire); }
  // Fixed once the server accepts.
  const _ENGINE_IDENTITY& Identity() const { return identity_; }
  const CLocalRequestPolicy& Policy() const { return policy_; }
  const WebConnectionLimits& ConnectionLimits() const { return limits_; }

  // Registries; each call takes the registry's own lock only for itself.
  void RegisterUser(CWebEngineUser* user);
  // Removes the connection; its tag only while the tag still names it.
  void UnregisterUser(CWebEngineUser* user, const std::string& tag);
  // Marks the connection under `serial` as a socket.io page.
  void SetUserSerial(uint32_t serial, CWebEngineUser* user);
  void SetUserTag(const std::string& tag, CWebEngineUser* user);
  bool FindUserByTag(const std::string& tag, WebUserEntry& out);
  bool EraseUserTag(const std::string& tag);
  // The socket.io page with this serial.
  bool FindPageBySerial(uint32_t serial, WebUserEntry& out);
  // The socket.io page with the highest serial; false when there is none.
  bool GetNewestUser(WebUserEntry& out);
  size_t RegisteredCount();

 private:
  struct Registered {
    CWebEngineUser* user = nullptr;
    bool page = false;  // upgraded to socket.io over WebSocket
  };

  std::atomic<CQMTService*> workers_{nullptr};
  std::atomic<CCommunication*> hub_{nullptr};
  _ENGINE_IDENTITY identity_;
  std::vector<std::string> allowedOrigins_;
  WebConnectionLimits limits_;
  CLocalRequestPolicy policy_;
  std::atomic<uint16_t> port_{0};

  CXLock registryLock_;
  std::map<uint32_t, Registered> bySerial_;
  std::map<std::string, WebUserEntry> byTag_;
};

// The first port from `from` up through 65535 at which a connection to 127.0.0.1 is
// refused; 0 when every one answers. It reserves nothing.
uint16_t FindFreeLocalPort(uint16_t from);
