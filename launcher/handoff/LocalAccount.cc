#include "launcher/handoff/LocalAccount.h"

#include <grp.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

// The account's groups, its primary group first.
std::vector<gid_t> GroupsOf(const LocalAccount& account) {
  int count = 32;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (getgrouplist(account.name.c_str(), account.gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (getgrouplist(account.name.c_str(), account.gid, groups.data(), &count) < 0) count = 0;
  }
  groups.resize(static_cast<size_t>(count));
  if (groups.empty()) groups.push_back(account.gid);
  return groups;
}

}  // namespace

std::optional<LocalAccount> AccountOfUser(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || !found) return std::nullopt;
  return LocalAccount{found->pw_uid, found->pw_gid, found->pw_name, found->pw_dir ? found->pw_dir : ""};
}

bool RunAsAccount(const LocalAccount& account, const std::function<void()>& work) {
  // Looked up before: the thread must not consult the databases under another identity.
  const std::vector<gid_t> groups = GroupsOf(account);
  bool ran = false;
  std::thread worker([&] {
    // The system calls themselves: the C library's wrappers change every thread.
    if (syscall(SYS_setgroups, groups.size(), groups.data()) != 0 ||
        syscall(SYS_setresgid, account.gid, account.gid, account.gid) != 0 ||
        syscall(SYS_setresuid, account.uid, account.uid, account.uid) != 0) {
      return;
    }
    ran = true;
    work();
  });
  worker.join();
  return ran;
}
