// The user in front of the machine, for the programs the launcher opens on the
// desktop (a media file with its player). The launcher runs as root under systemd;
// what it opens must run as that user, in that user's graphical session, never as
// root.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

struct DesktopSession {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string type;     // logind's session type: "x11", "wayland", "tty", ...
  std::string display;  // the X11 display ("" when logind knows none)
};

// The foreground session of seat0 as logind reports it, with its user's primary
// group; nothing when there is none, when it is a login or lock screen rather than
// a user's session, or when logind cannot be asked.
std::optional<DesktopSession> ForegroundDesktopSession();

// The argument vector that runs `command` as the session's user (its groups too)
// with a fresh environment that reaches its display and session bus. No shell.
std::vector<std::string> CommandAsSessionUser(const DesktopSession& session,
                                              const std::vector<std::string>& command);
