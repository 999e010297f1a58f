/*
 * Builds, without running it, an argument vector that switches to a logind session's user and then
 * starts `command`. setpriv takes the uid, the primary gid and the user's supplementary groups and
 * resets the environment. env then adds the runtime folder, the session bus, the display and the
 * caller's extra entries in front of the command.
 */
#include "platform/processes/UserSession.h"

namespace platform {

std::vector<std::string> CommandAsSessionUser(const UserSession& session, const std::vector<std::string>& command,
                                              const std::vector<std::string>& extraEnvironment) {
  // env would read a first word containing "=" as one more assignment rather than as the program
  // to run, so such a command gives an empty vector, as does an empty program name.
  if (command.empty() || command.front().empty() || command.front().find('=') != std::string::npos) return {};
  const std::string uid = std::to_string(session.uid);
  const std::string runtimeFolder = "/run/user/" + uid;
  // setpriv sets the user and groups and a clean HOME, USER, SHELL and PATH;
  // env adds what reaches the session.
  std::vector<std::string> argv = {
      "/usr/bin/setpriv",
      "--reuid=" + uid,
      "--regid=" + std::to_string(session.gid),
      "--init-groups",
      "--reset-env",
      "--",
      "/usr/bin/env",
      "XDG_RUNTIME_DIR=" + runtimeFolder,
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtimeFolder + "/bus",
  };
  if (!session.display.empty()) argv.push_back("DISPLAY=" + session.display);
  // Any wayland session gets the fixed socket name wayland-0, whatever logind reports.
  if (session.type == "wayland") argv.push_back("WAYLAND_DISPLAY=wayland-0");
  for (const std::string& entry : extraEnvironment) {
    const size_t equals = entry.find('=');
    // Entries with no "=" or a leading "=" (an empty name) are dropped without notice; "NAME="
    // with an empty value is kept.
    if (equals != std::string::npos && equals > 0) argv.push_back(entry);
  }
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

}  // namespace platform
