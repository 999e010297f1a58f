/*
 * Forwards the question unchanged to the platform's logind session lookup.
 */
#include "launcher/handoff/DesktopSession.h"

#include "platform/processes/LogindSessions.h"

std::optional<DesktopSession> ForegroundDesktopSession() { return platform::ForegroundUserSession(); }
