/*
 * Reads the Updater's argument words, with the program name left out, into a Command, and masks
 * the password in argv. ParseCommand needs exact word counts. PasswordArgumentIndex uses a looser
 * test, so a malformed transfer line still gets its password masked.
 */
#include "outside/updater/UpdaterCommand.h"

#include <cstring>

namespace updater {
namespace {

std::optional<long> ParseSerial(const std::string& text) {
  // Ten digits is the length of 2147483647; longer text is refused before the loop.
  if (text.empty() || text.size() > 10) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // "2147483648" is refused here; leading zeros pass, so "007" gives 7.
  if (value > 2147483647L) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Command> ParseCommand(const std::vector<std::string>& arguments) {
  Command command;
  if (arguments.size() == 5 && arguments[0] == "bbs" && (arguments[1] == "download" || arguments[1] == "upload")) {
    command.kind = arguments[1] == "download" ? CommandKind::Download : CommandKind::Upload;
    command.userId = arguments[2];
    command.password = arguments[3];
    command.requestFile = arguments[4];
    // The password may be empty; the user id and the request file may not.
    if (command.userId.empty() || command.requestFile.empty()) return std::nullopt;
    return command;
  }
  if (arguments.size() == 2 && arguments[0] == "bbs" && arguments[1] == "play") {
    command.kind = CommandKind::Play;
    return command;
  }
  if (arguments.size() == 3 && arguments[0] == "_" && arguments[1] == "upload_list") {
    const std::optional<long> serial = ParseSerial(arguments[2]);
    if (!serial) return std::nullopt;
    command.kind = CommandKind::UploadList;
    command.serial = *serial;
    return command;
  }
  return std::nullopt;
}

int PasswordArgumentIndex(const std::vector<std::string>& arguments) {
  const bool transfer = arguments.size() >= 4 && arguments[0] == "bbs" &&
                        (arguments[1] == "download" || arguments[1] == "upload");
  // Index 4 counts the program name at argv[0], so it is arguments[3]. Four words are enough, so
  // "bbs download u p" is masked too.
  return transfer ? 4 : 0;
}

void ScrubArgument(int argc, char** argv, int index) {
  // Index 0 is the program name and is never overwritten; an index out of range is ignored.
  if (index <= 0 || index >= argc || !argv[index]) return;
  // The length is kept, so "secret" becomes "******".
  std::memset(argv[index], '*', std::strlen(argv[index]));
}

}  // namespace updater
