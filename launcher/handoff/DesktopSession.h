// The user in front of the machine, for the programs the launcher opens on the
// desktop (a media file with its player). The launcher runs as root under systemd;
// what it opens must run as that user, in that user's graphical session, never as
// root. The session and the command that runs as its user are the platform's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/processes/UserSession.h"

using DesktopSession = platform::UserSession;

// The foreground session of seat0 as logind reports it, with its user's primary
// group; nothing when there is none, when it is a login or lock screen rather than
// a user's session, or when logind cannot be asked.
std::optional<DesktopSession> ForegroundDesktopSession();

// The argument vector that runs a command as the session's user (its groups too)
// with a fresh environment that reaches its display and session bus. No shell.
using platform::CommandAsSessionUser;
