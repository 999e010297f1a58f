// The player's connection as its stream's session manager reaches it: each request
// is carried out later on the web server's timer thread, which holds no lock of the
// stream client, and only while the connection is still the one the stream was
// started for.
#pragma once

#include <cstdint>

#include "launcher/stream/StreamPlayer.h"

class CWebEngineServer;
class CWebEngineUser;

class CStreamPlayerLink : public IStreamPlayer {
 public:
  CStreamPlayerLink(CWebEngineServer& server, CWebEngineUser* user, uint32_t serial)
      : server_(server), user_(user), serial_(serial) {}

  void WakeWriter() override;
  void ClosePlayer() override;

 private:
  CWebEngineServer& server_;
  CWebEngineUser* user_;
  uint32_t serial_;
};
