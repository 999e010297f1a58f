#include "platform/processes/SessionStarter.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/processes/Process.h"

namespace platform {
namespace {

// Settings that name machine-wide folders and texts: the program started in a
// session must see the same request folder and programs as the launcher. Per-user
// folders (runtime, config, desktop) are the session user's own and do not pass.
constexpr const char* kMachineWideSettings[] = {
    "VELLICORE_COMMON_APPDATA",
    "VELLICORE_PROGRAM_FILES",
    "VELLICORE_ANSI_CODE_PAGE",
    "VELLICORE_LAUNCHER_FIRST_PORT",
};

std::vector<std::string> MachineWideEnvironment() {
  std::vector<std::string> entries;
  for (const char* name : kMachineWideSettings) {
    if (const char* value = std::getenv(name)) entries.push_back(std::string(name) + "=" + value);
  }
  return entries;
}

}  // namespace

bool IsStartableSession(const UserSession& session) {
  return session.active && session.sessionClass == "user" && session.uid != 0;
}

std::vector<pid_t> StartInUserSessions(const std::vector<std::string>& argv, SessionSource& source, uid_t user) {
  std::vector<pid_t> started;
  if (argv.empty()) return started;
  if (geteuid() != 0) {
    const pid_t pid = StartProcess(argv);
    if (pid > 0) started.push_back(pid);
    return started;
  }
  const std::optional<std::vector<UserSession>> sessions = source.Sessions();
  if (!sessions) return started;
  const std::vector<std::string> environment = MachineWideEnvironment();
  for (const UserSession& session : *sessions) {
    if (session.uid != user || !IsStartableSession(session)) continue;
    const std::vector<std::string> command = CommandAsSessionUser(session, argv, environment);
    if (command.empty()) continue;
    const pid_t pid = StartProcess(command);
    if (pid > 0) started.push_back(pid);
  }
  return started;
}

}  // namespace platform
