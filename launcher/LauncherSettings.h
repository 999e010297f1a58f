// What the launcher is configured with: the cipher key of the pages' requests, the
// allowed web origins and the stream relay's hosts and credentials from its
// configuration file (never printed), and the folders and programs it hands
// requests to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launcher/stream/StreamSettings.h"

// The pages look for the launcher from this port upward.
inline constexpr uint16_t kFirstListenPort = 20790;

struct LauncherSettings {
  std::string cipherKey;                    // request_cipher_key
  std::vector<std::string> allowedOrigins;  // allowed_web_origins
  std::string requestFolder;                // platform::CommonAppDataFolder()
  std::string updaterPath;                  // the Updater in platform::ProgramFilesFolder()
  std::string mediaPlayerName;              // the player a stream request waits for
  uint16_t firstPort = kFirstListenPort;    // VELLICORE_LAUNCHER_FIRST_PORT
  StreamSettings stream;                    // the stream_* keys

  // From the launcher's configuration file (platform::LoadLauncherConfig) and the
  // folder settings. Nothing, with *error, when the file is refused, missing though
  // named, or a value is malformed.
  static std::optional<LauncherSettings> Load(std::string* error = nullptr);
};
