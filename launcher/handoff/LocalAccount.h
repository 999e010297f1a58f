// Acting as another local user. A launcher run as root serves the pages of every
// user at the machine; what it reads or makes in a user's home for them must be
// what that user could read or make: no link of theirs may lead root elsewhere, and
// what is made belongs to them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

struct LocalAccount {
  uid_t uid = 0;
  gid_t gid = 0;  // primary group
  std::string name;
  std::string home;
};

// The account of `uid` in the password database; nothing when it has none.
std::optional<LocalAccount> AccountOfUser(uid_t uid);

// Runs `work` on a thread of its own whose user, group and supplementary groups are
// the account's, and waits for it. Linux keeps these per thread, so the rest of the
// process keeps its identity. False (and `work` not run) when the identity cannot
// be taken, as for anyone but root acting for another user.
bool RunAsAccount(const LocalAccount& account, const std::function<void()>& work);
