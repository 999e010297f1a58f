// For whom the launcher acts on a page's request. One launcher serves the browsers
// of every local user, and what a request leads to (a client taking it, a request
// file, the Updater, a player) must be the requesting user's own. Run as root, the
// launcher acts for that user; run as a user, it acts only for itself, and only on
// requests of its own user or of root (who may act as anyone anyway).
#pragma once

#include <sys/types.h>

#include <optional>

// The user to act for on a request from `requester` (the owner of the page's
// connection; nothing when unknown); nothing when the request must be refused.
std::optional<uid_t> UserServed(std::optional<uid_t> requester);

// Whether a program of `poster` may hand a result to a page of `page`: the page's
// own user, root, or the launcher's user (who runs the Updater when not root).
bool MayAnswerPage(std::optional<uid_t> poster, std::optional<uid_t> page);
