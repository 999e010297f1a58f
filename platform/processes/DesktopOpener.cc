/*
 * Builds the opener's argument vector and starts it as a child, reaping finished earlier openers
 * first.
 */
#include "platform/processes/DesktopOpener.h"

#include <cstdlib>

#include "platform/processes/Process.h"

namespace platform {

std::vector<std::string> OpenerCommand(const std::string& target) {
  if (target.empty() || target.front() == '-') return {};
  const char* opener = std::getenv("VELLICORE_OPENER");
  // A set but empty VELLICORE_OPENER falls back to xdg-open, the same as an unset one.
  return {opener && *opener ? opener : "xdg-open", target};
}

bool OpenWithDesktop(const std::string& target) {
  const std::vector<std::string> command = OpenerCommand(target);
  if (command.empty()) return false;
  ReapChildren();  // the openers started before
  return StartProcess(command) > 0;
}

}  // namespace platform
