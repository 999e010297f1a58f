// The stand-in Updater's settings, from the environment so that tests can point
// them into a temporary folder. Defaults fit an installed suite.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace updater {

struct Settings {
  // VELLICORE_UPDATER_LOG, else RuntimeFolder()/updater.log.
  std::string logFile;
  // VELLICORE_PLAYER: the media player started for "bbs play", a name looked up in
  // PATH or a path; default "vlc".
  std::string player;
  // VELLICORE_UPLOAD_LIST_RESULT: the result posted for "_ upload_list"; default "0".
  std::string uploadListResult;
  // The ports where the launcher may listen, in the order they are tried: ten
  // ports from VELLICORE_LAUNCHER_FIRST_PORT (default 20790), as the launcher scans.
  std::vector<uint16_t> launcherPorts;
};

Settings LoadSettings();

}  // namespace updater
