/*
 * Reads the login from the argument list and blanks the password in argv. The parser gets the
 * arguments without the program's name, while argv includes it, so their indexes differ by one.
 */
#include "foundation/clients/ClientCommandLine.h"

#include <cstring>

namespace {

constexpr size_t kArgumentCount = 4;
constexpr size_t kUserIdArgument = 1;
constexpr size_t kPasswordArgument = 2;

}  // namespace

std::optional<ClientLogin> ParseClientArguments(const std::vector<std::string>& arguments) {
  if (arguments.size() != kArgumentCount) return std::nullopt;
  return ClientLogin{arguments[kUserIdArgument], arguments[kPasswordArgument]};
}

void ScrubPasswordArgument(int argc, char** argv) {
  // Four arguments give argc 5, with the password at argv[3].
  if (argc != static_cast<int>(kArgumentCount) + 1) return;
  char* password = argv[kPasswordArgument + 1];
  if (password) std::memset(password, '*', std::strlen(password));
}
