// The download folder the pages show and change, per local user: a text value of
// the settings key Software\Merrow of the account the launcher runs as,
// "rPathBasic_U" for that account's own user and "rPathBasic_U.<uid>" for another
// user a root launcher serves. When none is stored, the user's XDG download folder
// is made (as that user) and stored.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "launcher/handoff/LocalAccount.h"

inline constexpr char kDownloadFolderKey[] = "Software\\Merrow";

// The name of the value that holds `user`'s folder.
std::string DownloadFolderValueName(uid_t user);

using AccountLookup = std::function<std::optional<LocalAccount>(uid_t)>;

// `user`'s folder, without a trailing "/" (unless it is "/"); nothing when the user
// is another one with no account (or, run by anyone but root, cannot be acted for).
std::optional<std::string> LauncherDownloadFolder(uid_t user, const AccountLookup& lookup = AccountOfUser);
