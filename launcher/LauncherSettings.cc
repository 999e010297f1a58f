/*
 * Assembles LauncherSettings from the configuration file, fixed folder and program names, and an
 * optional first-port environment variable. The first failing step returns nothing with *error
 * set. The stream keys are read last, and their reason is prefixed with the configuration path.
 */
#include "launcher/LauncherSettings.h"

#include <cstdlib>

#include "foundation/ProgramNames.h"
#include "launcher/web/LocalRequestPolicy.h"
#include "platform/storage/ConfigFile.h"
#include "platform/Folders.h"

namespace {

constexpr char kCipherKeyName[] = "request_cipher_key";
constexpr char kAllowedOriginsName[] = "allowed_web_origins";

bool ReadFirstPort(uint16_t& port, std::string* error) {
  const char* text = std::getenv("VELLICORE_LAUNCHER_FIRST_PORT");
  // Unset or empty keeps the default kFirstListenPort.
  if (!text || !*text) return true;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // Rejects trailing text and values outside 1 to 65535; e.g. "8080x" and "0" fail, while "20800"
  // sets 20800.
  if (*end != '\0' || value < 1 || value > 65535) {
    if (error) *error = "VELLICORE_LAUNCHER_FIRST_PORT is not a port number";
    return false;
  }
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

std::optional<LauncherSettings> LauncherSettings::Load(std::string* error) {
  // Its errors name the file already.
  const std::optional<platform::ConfigFile> config = platform::LoadLauncherConfig(error);
  if (!config) return std::nullopt;
  LauncherSettings settings;
  settings.cipherKey = config->Get(kCipherKeyName);
  settings.allowedOrigins = SplitOriginList(config->Get(kAllowedOriginsName));
  settings.requestFolder = platform::CommonAppDataFolder();
  settings.updaterPath = platform::ProgramFilesFolder() + "/" + kUpdaterProgramName;
  settings.mediaPlayerName = kMediaPlayerProgramName;
  if (!ReadFirstPort(settings.firstPort, error)) return std::nullopt;
  std::string why;
  std::optional<StreamSettings> stream = ReadStreamSettings(*config, &why);
  if (!stream) {
    if (error) *error = "configuration " + platform::LauncherConfigPath() + ": " + why;
    return std::nullopt;
  }
  settings.stream = *stream;
  return settings;
}
