// The launcher as a systemd service: "-i" writes its unit (ExecStart quoting the
// launcher's absolute path), enables and starts it; "-u" stops it and removes the
// unit; "-s" starts it. The unit folder and the systemctl command are settings
// (VELLICORE_SYSTEMD_UNIT_DIR, VELLICORE_SYSTEMCTL) so tests can point them into a
// temporary folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct ServiceUnitSettings {
  std::string unitFolder;  // default /etc/systemd/system
  std::string systemctl;   // default "systemctl" (looked up in PATH)

  static ServiceUnitSettings FromEnvironment();
  std::string UnitName() const;
  std::string UnitPath() const;
};

// The unit text for the launcher at `executablePath` with these "NAME=value"
// environment entries; nothing when the path is not absolute or a text holds a
// control character.
std::optional<std::string> LauncherUnitText(const std::string& executablePath,
                                            const std::vector<std::string>& environment = {});

// The suite's machine-wide settings of our environment that the service must keep
// (folders, configuration file, code page, first port), as "NAME=value" entries.
std::vector<std::string> ServiceEnvironment();

// Each returns true on success and otherwise sets *error.
bool InstallLauncherService(const ServiceUnitSettings& settings, const std::string& executablePath,
                            std::string* error);
bool StartLauncherService(const ServiceUnitSettings& settings, std::string* error);
bool StopLauncherService(const ServiceUnitSettings& settings, std::string* error);
bool DeleteLauncherService(const ServiceUnitSettings& settings, std::string* error);
