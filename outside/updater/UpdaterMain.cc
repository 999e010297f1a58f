// The stand-in of the outside Updater: started by the launcher in the user's
// session, it brings up the client of a download or upload request, the media
// player of a stream, or posts an upload-list result back to the launcher. Its own
// command line carries the user's password, which it wipes from its visible
// command line first.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "foundation/ProgramNames.h"
#include "outside/updater/LauncherLink.h"
#include "outside/updater/PlayInfo.h"
#include "outside/updater/RequestFiles.h"
#include "outside/updater/UpdaterCommand.h"
#include "outside/updater/UpdaterLog.h"
#include "outside/updater/UpdaterSettings.h"
#include "platform/Folders.h"
#include "platform/processes/Process.h"

namespace {

using updater::Command;
using updater::CommandKind;
using updater::Log;

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// Starts `argv` and stays until it ends, so that the log tells how it ended.
// `shown` is what the log names it by (never the arguments: they may hold the
// password).
int RunAndWait(const std::vector<std::string>& argv, const std::string& shown, Log& log) {
  std::string error;
  const pid_t pid = platform::StartProcess(argv, &error);
  if (pid <= 0) {
    // The error already says what could not be started.
    log.Write(error);
    return 1;
  }
  log.Write("started " + shown + " (pid " + std::to_string(pid) + ")");
  int status = 0;
  pid_t result = 0;
  while ((result = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (result == pid) log.Write(shown + " ended with " + DescribeStatus(status));
  return 0;
}

int BringUpClient(const Command& command, Log& log) {
  const bool download = command.kind == CommandKind::Download;
  const std::string word = download ? "download" : "upload";
  log.Write(word + " for user " + command.userId + " (password " + updater::kMaskedPassword + "), request " +
            command.requestFile);
  const std::string client =
      platform::ProgramFolder() + "/" + (download ? kDownloaderProgramName : kUploaderProgramName);
  if (access(client.c_str(), X_OK) != 0) {
    // The request stays where it is, for a later start.
    log.Write("cannot start " + client + ": not installed");
    return 1;
  }
  const std::string serviceFile =
      platform::CommonAppDataFolder() + "/" + (download ? updater::kDownloadServiceFile : updater::kUploadServiceFile);
  std::string error;
  if (updater::HandRequestOn(command.requestFile, serviceFile, &error)) {
    log.Write("request handed on to " + serviceFile);
  } else {
    log.Write("request not handed on: " + error);
  }
  // The client's command line: four tokens, the login id and password second and third.
  return RunAndWait({client, word, command.userId, command.password, serviceFile}, client, log);
}

int PlayStream(const updater::Settings& settings, Log& log) {
  const std::string infoFile = platform::CommonAppDataFolder() + "/" + updater::kPlayInfoFile;
  const std::optional<std::string> text = updater::ReadRequestFile(infoFile);
  if (!text) {
    log.Write("play: cannot read " + infoFile);
    return 1;
  }
  const std::optional<updater::StreamTarget> target = updater::ParsePlayInfo(*text);
  if (!target) {
    log.Write("play: " + infoFile + " names no stream (file, ip, port)");
    return 1;
  }
  const std::optional<uint16_t> port = updater::FindLauncherPort(settings.launcherPorts);
  if (!port) {
    log.Write("play: no launcher answers on 127.0.0.1");
    return 1;
  }
  const std::string url = updater::StreamUrl(*port, *target);
  log.Write("play " + url + " with " + settings.player);
  return RunAndWait({settings.player, url}, settings.player, log);
}

int PostUploadList(const Command& command, const updater::Settings& settings, Log& log) {
  const std::optional<uint16_t> port = updater::FindLauncherPort(settings.launcherPorts);
  if (!port) {
    log.Write("upload_list " + std::to_string(command.serial) + ": no launcher answers on 127.0.0.1");
    return 1;
  }
  std::string error;
  if (!updater::PostFileListResult(*port, command.serial, settings.uploadListResult, &error)) {
    log.Write("upload_list " + std::to_string(command.serial) + ": not posted to port " + std::to_string(*port) +
              ": " + error);
    return 1;
  }
  log.Write("upload_list " + std::to_string(command.serial) + ": posted result " + settings.uploadListResult +
            " to port " + std::to_string(*port));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  updater::ScrubArgument(argc, argv, updater::PasswordArgumentIndex(arguments));
  const std::optional<Command> command = updater::ParseCommand(arguments);

  const updater::Settings settings = updater::LoadSettings();
  Log log(settings.logFile);
  if (!command) {
    // The words are not logged: a malformed line may still hold a password.
    log.Write("refused a command line of " + std::to_string(arguments.size()) + " arguments");
    return 2;
  }
  switch (command->kind) {
    case CommandKind::Download:
    case CommandKind::Upload:
      return BringUpClient(*command, log);
    case CommandKind::Play:
      return PlayStream(settings, log);
    case CommandKind::UploadList:
      return PostUploadList(*command, settings, log);
  }
  return 2;
}
