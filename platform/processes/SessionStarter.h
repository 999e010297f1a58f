// Starting a program in a user's active sessions: the launcher runs as root, and
// what it starts for a person at this machine (the Updater, which brings up their
// client) must run in that person's sessions as that user. Run by anyone else, the
// program is started once, as ourselves.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/processes/UserSession.h"

namespace platform {

// Where the sessions come from: logind (LogindSessionSource) or a test's list.
class SessionSource {
 public:
  virtual ~SessionSource() = default;
  // Every session the source knows, active or not; nothing when it cannot be read.
  virtual std::optional<std::vector<UserSession>> Sessions() = 0;
};

// As root: one start of `argv` per session of `user` that is active, of class
// "user" and not root's, as that user (CommandAsSessionUser) with the session's
// environment plus the suite's machine-wide settings from ours
// (VELLICORE_COMMON_APPDATA, VELLICORE_PROGRAM_FILES, VELLICORE_ANSI_CODE_PAGE,
// VELLICORE_LAUNCHER_FIRST_PORT), so that the program finds the same folders and the
// launcher. Not root: one start as ourselves with our environment, the source not
// consulted. Returns the ids of the processes started; a start that failed is left
// out. The processes are not waited for.
std::vector<pid_t> StartInUserSessions(const std::vector<std::string>& argv, SessionSource& source, uid_t user);

// Whether a session gets a start: active, of class "user", not root's.
bool IsStartableSession(const UserSession& session);

}  // namespace platform
