#include "launcher/ServiceUnit.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/ProgramNames.h"
#include "foundation/SystemHelpers.h"
#include "platform/storage/PrivateFiles.h"

extern char** environ;

namespace {

constexpr const char* kCarriedSettings[] = {
    "VELLICORE_COMMON_APPDATA", "VELLICORE_PROGRAM_FILES",  "VELLICORE_LAUNCHER_CONFIG",
    "VELLICORE_ANSI_CODE_PAGE", "VELLICORE_LAUNCHER_FIRST_PORT",
};

std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

bool HasControlCharacter(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// One word of a unit line in double quotes: quotes and backslashes escaped, and "%"
// doubled so that systemd reads no specifier into it. ("$" stays: neither the
// program path of ExecStart nor an Environment= value is searched for variables.)
std::string QuotedUnitWord(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') out += c;
    out += c;
  }
  return out + "\"";
}

// Runs the command and waits for it; its exit status, or -1 when it cannot run.
int RunCommand(const std::vector<std::string>& argv, std::string* error) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int result = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (result != 0) {
    if (error) *error = "cannot run " + argv[0] + ": " + std::strerror(result);
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code != 0 && error) *error = argv[0] + " " + argv[1] + " failed (" + std::to_string(code) + ")";
  return code;
}

bool Systemctl(const ServiceUnitSettings& settings, const std::string& verb, std::string* error,
               bool withUnit = true) {
  std::vector<std::string> argv{settings.systemctl, verb};
  if (withUnit) argv.push_back(settings.UnitName());
  return RunCommand(argv, error) == 0;
}

}  // namespace

ServiceUnitSettings ServiceUnitSettings::FromEnvironment() {
  return {EnvOr("VELLICORE_SYSTEMD_UNIT_DIR", "/etc/systemd/system"), EnvOr("VELLICORE_SYSTEMCTL", "systemctl")};
}

std::string ServiceUnitSettings::UnitName() const { return std::string(kLauncherProgramName) + ".service"; }

std::string ServiceUnitSettings::UnitPath() const { return unitFolder + "/" + UnitName(); }

std::vector<std::string> ServiceEnvironment() {
  std::vector<std::string> entries;
  for (const char* name : kCarriedSettings) {
    const char* value = std::getenv(name);
    if (value && *value) entries.push_back(std::string(name) + "=" + value);
  }
  return entries;
}

std::optional<std::string> LauncherUnitText(const std::string& executablePath,
                                            const std::vector<std::string>& environment) {
  if (executablePath.empty() || executablePath.front() != '/' || HasControlCharacter(executablePath)) {
    return std::nullopt;
  }
  std::string text =
      "# The launcher of the Vellicore client suite; written by \"" + std::string(kLauncherProgramName) +
      " -i\".\n"
      "[Unit]\n"
      "Description=Vellicore launcher (local web interface of the client suite)\n"
      "After=network.target\n"
      "\n"
      "[Service]\n"
      "Type=notify\n"
      "NotifyAccess=main\n";
  for (const std::string& entry : environment) {
    if (HasControlCharacter(entry) || entry.find('=') == std::string::npos) return std::nullopt;
    text += "Environment=" + QuotedUnitWord(entry) + "\n";
  }
  text += "ExecStart=" + QuotedUnitWord(executablePath) + "\n";
  // What it starts for the users (the Updater, and through it their clients in the
  // middle of a transfer) must outlive a stop or restart of the launcher.
  text +=
      "Restart=on-failure\n"
      "KillMode=process\n"
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n";
  return text;
}

bool InstallLauncherService(const ServiceUnitSettings& settings, const std::string& executablePath,
                            std::string* error) {
  const std::optional<std::string> text = LauncherUnitText(executablePath, ServiceEnvironment());
  if (!text) return platform::Fail(error, "the launcher's path cannot go into a unit: " + executablePath);
  if (!CreateDirectoryTree(settings.unitFolder)) return platform::FailErrno(error, "cannot make " + settings.unitFolder);
  if (!platform::ReplaceFileAtomically(settings.UnitPath(), *text, error)) return false;
  // A unit is read by everyone; the atomic write made it private.
  if (chmod(settings.UnitPath().c_str(), 0644) != 0) return platform::FailErrno(error, "cannot set the unit's mode");
  return Systemctl(settings, "daemon-reload", error, false) && Systemctl(settings, "enable", error);
}

bool StartLauncherService(const ServiceUnitSettings& settings, std::string* error) {
  return Systemctl(settings, "start", error);
}

bool StopLauncherService(const ServiceUnitSettings& settings, std::string* error) {
  return Systemctl(settings, "stop", error);
}

bool DeleteLauncherService(const ServiceUnitSettings& settings, std::string* error) {
  std::string ignored;
  // A unit that is not enabled is removed all the same.
  Systemctl(settings, "disable", &ignored);
  if (unlink(settings.UnitPath().c_str()) != 0) {
    return platform::FailErrno(error, "cannot remove " + settings.UnitPath());
  }
  return Systemctl(settings, "daemon-reload", error, false);
}
