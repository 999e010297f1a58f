// The command lines the launcher starts the Updater with:
//   bbs download <user id> <password> <request file>
//   bbs upload <user id> <password> <request file>
//   bbs play
//   _ upload_list <connection serial number>
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace updater {

enum class CommandKind { Download, Upload, Play, UploadList };

struct Command {
  CommandKind kind = CommandKind::Play;
  std::string userId;
  std::string password;
  std::string requestFile;
  long serial = 0;
};

// The command of `arguments` (the program name left out); nothing for any other
// form: a wrong word or count, an empty value, a serial that is not a decimal number
// from 0 to 2^31-1.
std::optional<Command> ParseCommand(const std::vector<std::string>& arguments);

// The index in argv of the password when `arguments` (the program name left out)
// start like a download or upload command line, even a malformed one; else 0.
int PasswordArgumentIndex(const std::vector<std::string>& arguments);

// Overwrites argv[index] in place, so that the process's visible command line
// (/proc/PID/cmdline) no longer shows it. Its length still shows.
void ScrubArgument(int argc, char** argv, int index);

}  // namespace updater
