// Small operating-system routines of the launcher: starting a program, the mount
// points and their free space (where the default download folder goes), media files
// and opening them with the desktop's program, finding a running process, and the
// machine identity texts (local IPv4 address, adapter address, a new GUID).
// Making a folder path is CreateDirectoryTree of foundation/SystemHelpers.h.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/MachineIdentity.h"

// Starts argv[0] (a path, or a name looked up in PATH) with these arguments, never
// through a shell. False when argv is empty or the program cannot be started;
// otherwise true with its id in *processId when given.
bool RunProgram(const std::vector<std::string>& argv, pid_t* processId = nullptr);

// The text after the last "." of the path's file name; empty when the file name has
// none. A "." in a folder name does not count.
std::string GetPathExtension(std::string_view path);

// The free bytes of the file system that holds `path` (reserved blocks included);
// 0 when it cannot be asked.
uint64_t QueryDriveFreeBytes(const std::string& path);

// The mount points of real file systems that are folders, in mount order: where a
// Windows machine lists its drives.
std::vector<std::string> ListLocalDrives();

// True when the file name's extension (any case) is one the players open.
bool IsMediaFileExtension(std::string_view path);

// Opens the file at the absolute `path` with the desktop's program for its type
// (xdg-open, or VELLICORE_OPENER), the path as one argument, for `user`. When the
// launcher runs as root, the program runs as the user of the foreground desktop
// session, and only when that is `user`'s: never as root, never on another user's
// screen. True when the opener was started (whether it finds a program for the file
// is its own business); false for a relative path or a file name without an extension.
bool OpenWithAssociatedProgram(const std::string& path, uid_t user);

// The opener's argument vector (platform::OpenerCommand) for `path` as the caller's
// own user, or an empty vector when the path is not absolute or has no extension.
// Exposed for tests.
std::vector<std::string> OpenerCommand(const std::string& path);

// The id of a running process whose executable's file name is `nameOrPath` (its
// full path when it holds a "/"), matched exactly; 0 when none runs.
pid_t FindProcessByName(const std::string& nameOrPath);

// The first IPv4 address that the host name resolves to: dotted text into `text`,
// returned in network order. 0, with `text` unchanged, when the name does not
// resolve to one.
uint32_t GetLocalIPv4Text(std::string& text);

// The launcher's adapter: the FIRST adapter of `adapters` that qualifies under
// foundation's rule (the clients take the last); nullptr when none does.
const NetworkAdapter* FirstQualifyingAdapter(const std::vector<NetworkAdapter>& adapters);

// The launcher's adapter address as 12 upper-case hex digits. `text` is left
// unchanged, and false returned, when no adapter qualifies.
bool GetAdapterMacText(std::string& text, const std::vector<NetworkAdapter>& adapters);
bool GetAdapterMacText(std::string& text);

// The launcher's UID: its adapter address as 12 lower-case hex digits; returns the
// sum of the six address bytes. 0, with `text` unchanged, when no adapter qualifies.
int GetAdapterMacUid(std::string& text, const std::vector<NetworkAdapter>& adapters);
int GetAdapterMacUid(std::string& text);

// A new random (version 4) GUID in registry form: braces, upper-case hex, 38
// characters. It names an engine.io session, so it must not be guessable.
std::string NewGuidText();

std::string Int64ToString(int64_t value);
