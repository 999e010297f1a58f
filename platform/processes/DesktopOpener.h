// Opening a file or a web address with the desktop's program for it: xdg-open, or
// the program VELLICORE_OPENER names, started from an argument vector (never a shell).
#pragma once

#include <string>
#include <vector>

namespace platform {

// The opener's argument vector for `target`, which becomes one argument of its own;
// empty for an empty target or one starting with "-", which the opener would take for
// one of its options.
std::vector<std::string> OpenerCommand(const std::string& target);

// Starts the opener for `target` as this process's user. False when the target is
// refused or the opener cannot start; whether it finds a program for the target is
// its own business.
bool OpenWithDesktop(const std::string& target);

}  // namespace platform
