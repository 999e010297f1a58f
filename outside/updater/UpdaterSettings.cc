/*
 * Builds the updater's settings from environment variables, each falling back to a default when it
 * is unset or empty. The launcher port list holds consecutive ports counted up from a parsed first
 * port.
 */
#include "outside/updater/UpdaterSettings.h"

#include <cstdlib>

#include "platform/Folders.h"

namespace updater {
namespace {

constexpr uint16_t kFirstLauncherPort = 20790;
constexpr int kLauncherPortsScanned = 10;

std::string Env(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : fallback;
}

// A port number 1..65535 from `text`; 0 for anything else.
uint16_t ParsePort(const std::string& text) {
  if (text.empty() || text.size() > 5) return 0;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535 ? static_cast<uint16_t>(value) : 0;
}

}  // namespace

Settings LoadSettings() {
  Settings settings;
  settings.logFile = Env("VELLICORE_UPDATER_LOG", platform::RuntimeFolder() + "/updater.log");
  settings.player = Env("VELLICORE_PLAYER", "vlc");
  settings.uploadListResult = Env("VELLICORE_UPLOAD_LIST_RESULT", "0");
  // An unset, non-numeric, longer than five digits, zero or above 65535 value parses to 0 and so
  // selects the default first port.
  uint16_t base = ParsePort(Env("VELLICORE_LAUNCHER_FIRST_PORT", ""));
  if (base == 0) base = kFirstLauncherPort;
  // The bound keeps every port within 16 bits, which can shorten the list. For example, "65530"
  // gives six ports, 65530 through 65535, because base + 6 is 65536.
  for (int i = 0; i < kLauncherPortsScanned && base + i <= 65535; ++i) {
    settings.launcherPorts.push_back(static_cast<uint16_t>(base + i));
  }
  return settings;
}

}  // namespace updater
