// What opening a downloaded file hands the desktop's opener: the file itself, unless
// it could run as a program (an executable, a script, a desktop entry, or anything
// with an execute bit), in which case its folder is opened instead, so that a
// downloaded program never runs by a click in the list.
#pragma once

#include <string>

// True when opening `path` could run it: its type (by name and content) is a program,
// a script or a desktop entry, or it has an execute bit.
bool CouldRunAsProgram(const std::string& path);

// `path`, or its folder when CouldRunAsProgram(path).
std::string SafeOpenTarget(const std::string& path);
