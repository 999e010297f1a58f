#include "launcher/DesktopSession.h"

#include <dlfcn.h>
#include <pwd.h>

#include <cstdlib>
#include <memory>

namespace {

// sd-login is looked up at run time, so that the launcher still starts (and opens
// nothing for anyone) on a machine without logind's library.
struct SdLogin {
  int (*seatGetActive)(const char* seat, char** session, uid_t* uid) = nullptr;
  int (*sessionGetType)(const char* session, char** type) = nullptr;
  int (*sessionGetDisplay)(const char* session, char** display) = nullptr;
  int (*sessionGetClass)(const char* session, char** sessionClass) = nullptr;

  bool Loaded() const { return seatGetActive && sessionGetType && sessionGetDisplay && sessionGetClass; }
};

template <typename Function>
void Bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
}

const SdLogin& Library() {
  static const SdLogin library = [] {
    SdLogin found;
    // Never closed: the functions stay in use for the life of the process.
    if (void* handle = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL)) {
      Bind(handle, "sd_seat_get_active", found.seatGetActive);
      Bind(handle, "sd_session_get_type", found.sessionGetType);
      Bind(handle, "sd_session_get_display", found.sessionGetDisplay);
      Bind(handle, "sd_session_get_class", found.sessionGetClass);
    }
    return found;
  }();
  return library;
}

using CText = std::unique_ptr<char, decltype(&std::free)>;

std::string TakeText(char* text) {
  const CText owned(text, &std::free);
  return owned ? std::string(owned.get()) : std::string();
}

}  // namespace

std::optional<DesktopSession> ForegroundDesktopSession() {
  const SdLogin& sd = Library();
  if (!sd.Loaded()) return std::nullopt;

  char* rawSession = nullptr;
  DesktopSession session;
  if (sd.seatGetActive("seat0", &rawSession, &session.uid) < 0) return std::nullopt;
  const CText id(rawSession, &std::free);
  if (!id) return std::nullopt;

  // The login screen and the lock screen are sessions of their own: nobody to open for.
  char* text = nullptr;
  if (sd.sessionGetClass(id.get(), &text) < 0 || TakeText(text) != "user") return std::nullopt;
  text = nullptr;
  if (sd.sessionGetType(id.get(), &text) >= 0) session.type = TakeText(text);
  text = nullptr;
  if (sd.sessionGetDisplay(id.get(), &text) >= 0) session.display = TakeText(text);

  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(session.uid, &entry, buffer, sizeof buffer, &found) != 0 || !found) return std::nullopt;
  session.gid = found->pw_gid;
  return session;
}

std::vector<std::string> CommandAsSessionUser(const DesktopSession& session,
                                              const std::vector<std::string>& command) {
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
  if (session.type == "wayland") argv.push_back("WAYLAND_DISPLAY=wayland-0");
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}
