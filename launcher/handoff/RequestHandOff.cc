/*
 * Routes a served user's start request either to a running client's file or through the Updater.
 * Begin settles the user and readies the folder. HandOff clears both old files of a kind before
 * choosing a route, and Write gives each new file to that user. StartUpdater launches in that
 * user's sessions, and WaitForProgram then polls the finder, reaping children, until the program
 * appears or the shared stop is set. The finder and the session source can be injected and
 * otherwise default to the process table and logind.
 */
#include "launcher/handoff/RequestHandOff.h"

#include <pwd.h>
#include <unistd.h>

#include "foundation/ProgramNames.h"
#include "launcher/LauncherJson.h"
#include "launcher/LauncherTrace.h"
#include "launcher/handoff/LocalUser.h"
#include "platform/processes/LogindSessions.h"
#include "platform/processes/Process.h"
#include "platform/processes/SessionStarter.h"

namespace {

// How long EndProcessOf may wait for each of the user's Updaters before the restart goes on.
constexpr uint32_t kUpdaterEndWaitMs = 1000;

std::string TextOr(const Json::Value& plain, const char* key) {
  const std::optional<std::string> text = ReadTextField(plain, key);
  return text ? *text : std::string();
}

// One function-local logind source, built on first use and shared by every hand-off that was given
// none.
platform::SessionSource& DefaultSessions() {
  static platform::LogindSessionSource sessions;
  return sessions;
}

}  // namespace

FileOwner OwnerOfUser(uid_t uid) {
  // The gid stays -1 when the user has no password entry, and fchown leaves the group unchanged
  // for -1.
  FileOwner owner{uid, static_cast<gid_t>(-1)};
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) owner.gid = found->pw_gid;
  return owner;
}

bool CRequestHandOff::IsProgramRunningAs(const std::string& programName, uid_t user) {
  // One matching process owned by the user is enough; processes of the same executable run by
  // other users are skipped.
  for (const pid_t pid : platform::FindProcessesByExecutable(programName)) {
    if (platform::ProcessRunsAs(pid, user)) return true;
  }
  return false;
}

CRequestHandOff::CRequestHandOff(Options options, platform::PollableStop& stop) : options_(std::move(options)), stop_(stop) {
  // Empty options fall back to the process table and the shared logind source.
  if (!options_.finder) options_.finder = &CRequestHandOff::IsProgramRunningAs;
  if (!options_.sessions) options_.sessions = &DefaultSessions();
}

void CRequestHandOff::StartDownload(const Json::Value& plain, Requester requester, const Answer& answer) {
  static const Kind kDownload{kDownloaderProgramName, kDownloadFileForClient, kDownloadFileForUpdater, "download"};
  HandOff(kDownload, DownloadRequestJson(plain), plain, requester, answer);
}

void CRequestHandOff::StartUpload(const Json::Value& plain, Requester requester, const Answer& answer) {
  static const Kind kUpload{kUploaderProgramName, kUploadFileForClient, kUploadFileForUpdater, "upload"};
  HandOff(kUpload, UploadRequestText(plain), plain, requester, answer);
}

std::optional<uid_t> CRequestHandOff::Begin(Requester requester, const Answer& answer) {
  const std::optional<uid_t> user = UserServed(requester);
  // A refused requester is answered false here; a folder that cannot be prepared returns below
  // without an answer.
  if (!user) {
    answer(false);
    return std::nullopt;
  }
  std::string error;
  if (!PrepareRequestFolder(options_.requestFolder, &error)) {
    Trace("Request folder: %s", error.c_str());
    return std::nullopt;
  }
  return user;
}

void CRequestHandOff::HandOff(const Kind& kind, const std::string& text, const Json::Value& plain,
                              Requester requester, const Answer& answer) {
  const std::optional<uid_t> user = Begin(requester, answer);
  if (!user) return;
  // Both old files of this kind are removed before the route is chosen, so only this request's
  // file remains afterwards.
  unlink(PathOf(kind.clientFile).c_str());
  unlink(PathOf(kind.updaterFile).c_str());

  // When the client already runs as this user, it gets its file and the answer is true at once,
  // without the Updater.
  if (options_.finder(kind.clientProgram, *user)) {
    if (!Write(kind.clientFile, text, *user)) return;
    answer(true);
    return;
  }
  if (!Write(kind.updaterFile, text, *user)) return;
  // Example argv: <updaterPath> bbs download <user_id> <user_pwd>
  // <folder>/vellicore_Download_List_From_Updater; a missing field becomes an empty text.
  StartUpdater({"bbs", kind.verb, TextOr(plain, "user_id"), TextOr(plain, "user_pwd"), PathOf(kind.updaterFile)},
               *user);
  answer(WaitForProgram(kind.clientProgram, *user));
}

void CRequestHandOff::StartStream(const PlainRequest& plain, Requester requester, const Answer& answer) {
  const std::optional<uid_t> user = Begin(requester, answer);
  if (!user) return;
  // WriteRequestFile removes any old play file itself; no running-player check comes first, so
  // this path always starts the Updater.
  if (!Write(kPlayFile, plain.text, *user)) return;
  StartUpdater({"bbs", "play"}, *user);
  // Success here means the media player appears for the user, not a client program.
  answer(WaitForProgram(options_.mediaPlayerName, *user));
}

void CRequestHandOff::RestartUpdaterForUploadList(uint32_t serial, Requester requester) {
  const std::optional<uid_t> user = UserServed(requester);
  if (!user) return;
  // Only the user's own Updater at its configured path counts, never another
  // program of that name or another user's Updater.
  for (const pid_t pid : platform::FindProcessesByExecutable(options_.updaterPath)) {
    if (!platform::ProcessRunsAs(pid, *user)) continue;
    // An Updater that cannot be ended is only traced; the new one is started regardless.
    if (!platform::EndProcessOf(pid, *user, kUpdaterEndWaitMs)) {
      Trace("Updater %d could not be ended", static_cast<int>(pid));
    }
  }
  // Example: serial 7 gives <updaterPath> _ upload_list 7.
  StartUpdater({"_", "upload_list", std::to_string(serial)}, *user);
}

bool CRequestHandOff::Write(const std::string& fileName, const std::string& text, uid_t user) {
  std::string error;
  // Run as root, the file goes to the user and their primary group; otherwise it stays the
  // launcher's own.
  if (!WriteRequestFile(PathOf(fileName), text, OwnerOfUser(user), &error)) {
    Trace("Request file: %s", error.c_str());
    return false;
  }
  Trace("Request file: %s", fileName.c_str());
  return true;
}

std::string CRequestHandOff::PathOf(const std::string& fileName) const {
  return options_.requestFolder + "/" + fileName;
}

int CRequestHandOff::StartUpdater(const std::vector<std::string>& arguments, uid_t user) {
  std::vector<std::string> argv{options_.updaterPath};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // Returns the started pids; their count, possibly zero, is traced and returned.
  const std::vector<pid_t> started = platform::StartInUserSessions(argv, *options_.sessions, user);
  // The arguments may hold a password: only the request's kind is traced.
  Trace("Updater: %s %s started %zu time(s)", arguments[0].c_str(), arguments.size() > 1 ? arguments[1].c_str() : "",
        started.size());
  return static_cast<int>(started.size());
}

bool CRequestHandOff::WaitForProgram(const std::string& programName, uid_t user) {
  // With the defaults there are eleven checks, the first at once and the last after 5.0 s of
  // pauses.
  for (int pause = 0; pause < kWaitPauses; ++pause) {
    // An Updater that has already ended is not left behind as a zombie.
    platform::ReapChildren();
    if (options_.finder(programName, user)) return true;
    // A stop set during a pause ends the wait at once with false.
    if (stop_.WaitFor(options_.pauseMs)) return false;
  }
  return false;
}
