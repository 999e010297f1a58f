// The login sessions that logind (sd-login) knows: every session, for starting a
// program in each active one, and the foreground session of seat0, for opening a
// file on the desktop of the person at the machine.
#pragma once

#include <optional>
#include <vector>

#include "platform/processes/SessionStarter.h"
#include "platform/processes/UserSession.h"

namespace platform {

class LogindSessionSource : public SessionSource {
 public:
  // Sessions whose user is in the password database (the start needs the user's
  // groups); nothing when logind's list cannot be read.
  std::optional<std::vector<UserSession>> Sessions() override;
};

// The active session of seat0 when it is a user's session (not the login or lock
// screen) of a user in the password database; nothing otherwise.
std::optional<UserSession> ForegroundUserSession();

}  // namespace platform
