// How a request worker holds a connection: the server, the pointer and the serial
// it had when the request was made. Every use re-tests the pair under the server's
// close lock, so a connection that closed meanwhile (its slot perhaps reused) is
// never touched; answers to it are dropped.
//
// The completion worker that is handling one of the connection's own receives holds
// it differently (Held): its receive lock already keeps the connection from being
// freed, and taking the close lock there would invert the order CloseSession takes
// the two in.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "launcher/web/WebEngineServer.h"

class WebUserRef {
 public:
  WebUserRef(CWebEngineServer& server, CWebEngineUser* user, uint32_t serial)
      : server_(server), user_(user), serial_(serial) {}
  WebUserRef(CWebEngineServer& server, const WebUserEntry& entry) : WebUserRef(server, entry.user, entry.serial) {}

  // For the completion worker inside `user`'s receive handling only (the receive
  // lock held): uses go without the close lock.
  static WebUserRef Held(CWebEngineServer& server, CWebEngineUser* user) {
    WebUserRef ref(server, user, user->Serial());
    ref.held_ = true;
    return ref;
  }

  // Runs f(connection) with the close lock held (or the receive lock, when Held)
  // while the connection is live; false (f not run) otherwise. f must not wait.
  template <typename F>
  bool With(F&& f) {
    if (held_) {
      if (server_.IsStopped() || user_->SocketsClosed()) return false;
      f(*user_);
      return true;
    }
    return server_.WithLiveSession(user_, serial_, [&] { f(*user_); });
  }

  bool IsLive() {
    return With([](CWebEngineUser&) {});
  }
  // Queues the bytes in one piece and sends them; false when the connection is gone
  // or its send queue refuses them.
  bool Send(std::string_view bytes);
  // How many Sends through this reference went out.
  int AnswersSent() const { return answersSent_; }
  // Ends the connection.
  void Disconnect();
  // The local user whose program opened the connection; nothing when it is gone or
  // the user is unknown.
  std::optional<uid_t> PeerUser() {
    std::optional<uid_t> user;
    With([&user](CWebEngineUser& connection) { user = connection.PeerUser(); });
    return user;
  }

  uint32_t Serial() const { return serial_; }
  CWebEngineServer& Server() { return server_; }

 private:
  CWebEngineServer& server_;
  CWebEngineUser* user_;
  uint32_t serial_;
  bool held_ = false;
  int answersSent_ = 0;
};
