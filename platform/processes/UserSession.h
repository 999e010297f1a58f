// A user's login session as logind describes it, and the argument vector that runs a
// program inside it as that user. A program the launcher (root) starts for a user
// must run with that user's identity and reach that user's display and session bus,
// never with root's rights or root's environment.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

struct UserSession {
  std::string id;            // logind's session id
  uid_t uid = 0;
  gid_t gid = 0;             // the user's primary group
  bool active = false;       // in the foreground of its seat, or a seatless session
  std::string sessionClass;  // "user", "greeter", "lock-screen", "background" ...
  std::string type;          // "x11", "wayland", "tty", "mir", "unspecified"
  std::string display;       // the X11 display; "" when logind knows none
};

// The argument vector that runs `command` as the session's user (its groups too)
// with a fresh environment: the user's HOME, USER, SHELL and PATH, the runtime
// folder, the session bus, the display, then `extraEnvironment` ("NAME=value"
// entries). Empty when `command` is empty or its program's name holds "=" (it would
// be taken for an environment entry). No shell is involved.
std::vector<std::string> CommandAsSessionUser(const UserSession& session, const std::vector<std::string>& command,
                                              const std::vector<std::string>& extraEnvironment = {});

}  // namespace platform
