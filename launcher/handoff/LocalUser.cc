/*
 * Decides, from the launcher's effective uid, whose requests it acts on and which programs may
 * hand results to a page.
 */
#include "launcher/handoff/LocalUser.h"

#include <unistd.h>

#include "launcher/LauncherTrace.h"

std::optional<uid_t> UserServed(std::optional<uid_t> requester) {
  if (!requester) {
    Trace("Request refused: its local user is unknown");
    return std::nullopt;
  }
  const uid_t self = geteuid();
  if (self == 0) return *requester;
  // A non-root launcher acts only as itself: with self 1000, requester 1000 or 0 gives 1000, and
  // requester 1001 is refused.
  if (*requester == self || *requester == 0) return self;
  Trace("Request refused: it comes from another local user (%u)", static_cast<unsigned>(*requester));
  return std::nullopt;
}

bool MayAnswerPage(std::optional<uid_t> poster, std::optional<uid_t> page) {
  if (!poster || !page) return false;
  return *poster == *page || *poster == 0 || *poster == geteuid();
}
