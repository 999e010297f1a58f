/*
 * Forwards to the platform's logind query, whose result is returned unchanged.
 */
#include "launcher/DesktopSession.h"

#include "platform/LogindSessions.h"

std::optional<DesktopSession> ForegroundDesktopSession() { return platform::ForegroundUserSession(); }
