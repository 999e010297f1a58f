/*
 * Turns a deciphered request into a request file. When the client program already runs, the
 * request goes into the client's file, owned by that client's user. Otherwise it goes into the
 * Updater's file, the Updater is started in the user sessions, and the launcher polls for the
 * client. The finder and the session source can be passed in; the constructor fills in the
 * process-table and LogindSessionSource defaults, and stop_ cuts every wait short. A request is
 * answered only when its file was written; a folder or write failure is traced and the answer is
 * never called.
 */
#include "launcher/RequestHandOff.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/ProgramNames.h"
#include "launcher/LauncherJson.h"
#include "launcher/LauncherTrace.h"
#include "platform/LogindSessions.h"
#include "platform/Process.h"
#include "platform/SessionStarter.h"

namespace {

constexpr uint32_t kUpdaterEndWaitMs = 1000;

// A missing or non-text field becomes an empty argument, so the Updater's arguments keep their
// positions.
std::string TextOr(const Json::Value& plain, const char* key) {
  const std::optional<std::string> text = ReadTextField(plain, key);
  return text ? *text : std::string();
}

platform::SessionSource& DefaultSessions() {
  static platform::LogindSessionSource sessions;
  return sessions;
}

}  // namespace

FileOwner OwnerOfUser(uid_t uid) {
  FileOwner owner{uid, static_cast<gid_t>(-1)};
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // The group stays -1 when getpwuid_r fails, finds no entry, or the entry does not fit the
  // 4096-byte buffer.
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) owner.gid = found->pw_gid;
  return owner;
}

std::optional<uid_t> CRequestHandOff::FindProgramUser(const std::string& programName) {
  for (const pid_t pid : platform::FindProcessesByExecutable(programName)) {
    struct stat info {};
    // The owner of the /proc/<pid> folder is the process's user; a process that ended since the
    // lookup fails stat and is skipped.
    if (stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0) return info.st_uid;
  }
  return std::nullopt;
}

CRequestHandOff::CRequestHandOff(Options options, platform::PollableStop& stop) : options_(std::move(options)), stop_(stop) {
  if (!options_.finder) options_.finder = &CRequestHandOff::FindProgramUser;
  if (!options_.sessions) options_.sessions = &DefaultSessions();
}

void CRequestHandOff::StartDownload(const Json::Value& plain, const Answer& answer) {
  static const Kind kDownload{kDownloaderProgramName, kDownloadFileForClient, kDownloadFileForUpdater, "download"};
  HandOff(kDownload, DownloadRequestJson(plain), plain, answer);
}

void CRequestHandOff::StartUpload(const Json::Value& plain, const Answer& answer) {
  static const Kind kUpload{kUploaderProgramName, kUploadFileForClient, kUploadFileForUpdater, "upload"};
  HandOff(kUpload, UploadRequestText(plain), plain, answer);
}

void CRequestHandOff::HandOff(const Kind& kind, const std::string& text, const Json::Value& plain,
                              const Answer& answer) {
  std::string error;
  if (!PrepareRequestFolder(options_.requestFolder, &error)) {
    Trace("Request folder: %s", error.c_str());
    return;
  }
  // Both old files are removed first, so neither program reads a stale request; a file that is not
  // there is no error here.
  unlink(PathOf(kind.clientFile).c_str());
  unlink(PathOf(kind.updaterFile).c_str());

  if (const std::optional<uid_t> user = options_.finder(kind.clientProgram)) {
    if (!Write(kind.clientFile, text, OwnerOfUser(*user))) return;
    answer(true);
    return;
  }
  if (!Write(kind.updaterFile, text, SessionUser())) return;
  // The Updater gets the kind, the user id and password from the request, and the file's full
  // path.
  StartUpdater({"bbs", kind.verb, TextOr(plain, "user_id"), TextOr(plain, "user_pwd"), PathOf(kind.updaterFile)});
  // With the defaults this waits at most 11 pauses of 500 ms, 5.5 s in all.
  answer(WaitForProgram(kind.clientProgram));
}

void CRequestHandOff::StartStream(const Json::Value& plain, const Answer& answer) {
  std::string error;
  if (!PrepareRequestFolder(options_.requestFolder, &error)) {
    Trace("Request folder: %s", error.c_str());
    return;
  }
  if (!Write(kPlayFile, PlayRequestJson(plain), SessionUser())) return;
  StartUpdater({"bbs", "play"});
  answer(WaitForProgram(options_.mediaPlayerName));
}

void CRequestHandOff::RestartUpdaterForUploadList(uint32_t serial) {
  // Only the Updater at its configured path counts, never another program of that name.
  for (const pid_t pid : platform::FindProcessesByExecutable(options_.updaterPath)) {
    // An Updater that cannot be ended is only traced; the new one is started all the same.
    if (!platform::EndProcess(pid, kUpdaterEndWaitMs)) Trace("Updater %d could not be ended", static_cast<int>(pid));
  }
  StartUpdater({"_", "upload_list", std::to_string(serial)});
}

bool CRequestHandOff::Write(const std::string& fileName, const std::string& text,
                            const std::optional<FileOwner>& owner) {
  std::string error;
  if (!WriteRequestFile(PathOf(fileName), text, owner, &error)) {
    Trace("Request file: %s", error.c_str());
    return false;
  }
  Trace("Request file: %s", fileName.c_str());
  return true;
}

std::string CRequestHandOff::PathOf(const std::string& fileName) const {
  return options_.requestFolder + "/" + fileName;
}

std::optional<FileOwner> CRequestHandOff::SessionUser() {
  // When not running as root there is no owner to set, so the file keeps the launcher's own user.
  if (geteuid() != 0) return std::nullopt;
  const auto sessions = options_.sessions->Sessions();
  if (!sessions) return std::nullopt;
  for (const platform::UserSession& session : *sessions) {
    if (platform::IsStartableSession(session)) return FileOwner{session.uid, session.gid};
  }
  return std::nullopt;
}

int CRequestHandOff::StartUpdater(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{options_.updaterPath};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::vector<pid_t> started = platform::StartInUserSessions(argv, *options_.sessions);
  // The arguments may hold a password: only the request's kind is traced.
  Trace("Updater: %s %s started %zu time(s)", arguments[0].c_str(), arguments.size() > 1 ? arguments[1].c_str() : "",
        started.size());
  return static_cast<int>(started.size());
}

bool CRequestHandOff::WaitForProgram(const std::string& programName) {
  // Each pause follows one look, so the defaults give 11 looks; stop_.WaitFor returning true means
  // a stop, which ends the wait as a failure.
  for (int pause = 0; pause < kWaitPauses; ++pause) {
    // An Updater that has already ended is not left behind as a zombie.
    platform::ReapChildren();
    if (options_.finder(programName)) return true;
    if (stop_.WaitFor(options_.pauseMs)) return false;
  }
  return false;
}
