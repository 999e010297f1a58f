/*
 * Builds one FTP command line from the verb table and refuses any argument that could break the
 * line; for example, kFtpCwd with "docs" gives "CWD docs\r\n".
 */
#include "foundation/ftp/FtpCommand.h"

bool IsSafeFtpArgument(std::string_view argument) {
  // The explicit length of 3 keeps the NUL in the set of characters searched for.
  return argument.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<std::string> BuildFtpCommand(int index, std::string_view argument) {
  if (index < 0 || index >= kFtpCommandCount) return std::nullopt;
  if (!IsSafeFtpArgument(argument)) return std::nullopt;
  const std::string_view verb = kFtpVerbs[index];
  if (verb.back() != ' ' && !argument.empty()) return std::nullopt;
  std::string line;
  line.reserve(verb.size() + argument.size() + 2);
  line.append(verb).append(argument).append("\r\n");
  return line;
}
