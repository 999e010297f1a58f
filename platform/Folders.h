// Where things live. Every folder the Windows programs took from the shell is a
// setting with a Linux default and an environment override, so tests can run in a
// temporary tree. Folders are returned without a trailing "/".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The suite's shared data folder, where request files are handed on
// (the Windows programs' common application data + "vellicore").
// VELLICORE_COMMON_APPDATA, default /var/lib/vellicore.
std::string CommonAppDataFolder();

// The folder of the outside programs installed with the suite (the Updater).
// VELLICORE_PROGRAM_FILES, default /opt/vellicore.
std::string ProgramFilesFolder();

// The folder of the running program's executable. VELLICORE_PROGRAM_DIR overrides.
std::string ProgramFolder();

// Private per-user runtime folder (sockets, shared memory, locks).
// VELLICORE_RUNTIME_DIR, else $XDG_RUNTIME_DIR/vellicore, else /tmp/vellicore-<uid>.
std::string RuntimeFolder();

// Per-user settings and configuration.
// VELLICORE_CONFIG_DIR, else $XDG_CONFIG_HOME/vellicore, else $HOME/.config/vellicore.
std::string ConfigFolder();

// An XDG user directory by its key ("DESKTOP", "DOWNLOAD", ...), read from
// user-dirs.dirs; `fallback` (relative to $HOME) when the key is not set there.
std::string UserDirectory(std::string_view key, std::string_view fallback);

// The desktop: VELLICORE_DESKTOP_DIR, else the XDG desktop directory.
std::string DesktopFolder();

// The user's home: $HOME, else the password database.
std::string HomeFolder();

// Absolute path of the running executable (/proc/self/exe).
std::string ExecutablePath();

// Mount points of real file systems (block devices), in /proc/self/mounts order;
// the Linux counterpart of a drive list.
std::vector<std::string> MountPoints();

// Parses the text of a mounts file; exposed for tests.
std::vector<std::string> ParseMountPoints(std::string_view mountsText);

// Parses one value of a user-dirs.dirs text ("$HOME/..." expanded); empty when absent.
std::string ParseUserDirsValue(std::string_view text, std::string_view key, const std::string& home);

}  // namespace platform
