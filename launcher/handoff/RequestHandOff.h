// What the launcher does with a page's deciphered start request. It never starts a
// client itself: when the client already runs, the request goes into the file that
// client picks up; otherwise into the Updater's file, and the Updater is started to
// bring the client up, while the launcher watches for the client for up to eleven
// pauses of 500 ms (which a stop ends at once).
//
// Everything a request leads to belongs to the user it is served for (LocalUser.h):
// only that user's running client counts, the request file is theirs, and the
// Updater starts in their sessions only; a refused request is answered failed.
#pragma once

#include <sys/types.h>

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/handoff/RequestCipher.h"
#include "launcher/handoff/RequestFiles.h"
#include "platform/PollableStop.h"

namespace platform {
class SessionSource;
}

class CRequestHandOff {
 public:
  // Whether a program of this file name runs as `user`.
  using ProgramFinder = std::function<bool(const std::string& programName, uid_t user)>;
  // The local user a request comes from; nothing when the kernel could not tell.
  using Requester = std::optional<uid_t>;
  // Called once with the outcome of a request that gets an answer.
  using Answer = std::function<void(bool ok)>;

  static constexpr int kWaitPauses = 11;
  static constexpr uint32_t kPauseMs = 500;

  struct Options {
    std::string requestFolder;
    std::string updaterPath;
    std::string mediaPlayerName;
    platform::SessionSource* sessions = nullptr;  // where the Updater is started
    ProgramFinder finder;                         // default: the process table
    uint32_t pauseMs = kPauseMs;
  };

  CRequestHandOff(Options options, platform::PollableStop& stop);

  // Download and upload requests (the plain request objects).
  void StartDownload(const Json::Value& plain, Requester requester, const Answer& answer);
  void StartUpload(const Json::Value& plain, Requester requester, const Answer& answer);
  // A stream play always goes through the Updater ("bbs play"); its play file holds
  // the plain request text as the page enciphered it.
  void StartStream(const PlainRequest& plain, Requester requester, const Answer& answer);
  // Ends the user's running Updater (the one at its configured path) and starts it
  // again with the asking connection's serial; its answer comes later by /_filelist.
  void RestartUpdaterForUploadList(uint32_t serial, Requester requester);

  // Whether a process of `programName` runs as `user`, from the process table.
  static bool IsProgramRunningAs(const std::string& programName, uid_t user);

 private:
  struct Kind {
    const char* clientProgram;
    const char* clientFile;
    const char* updaterFile;
    const char* verb;  // the Updater's second argument
  };

  // The user a request is served for, with the request folder ready; nothing when
  // the request ends here (a refused one answered failed, an unusable folder traced).
  std::optional<uid_t> Begin(Requester requester, const Answer& answer);
  void HandOff(const Kind& kind, const std::string& text, const Json::Value& plain, Requester requester,
               const Answer& answer);
  bool Write(const std::string& fileName, const std::string& text, uid_t user);
  std::string PathOf(const std::string& fileName) const;
  int StartUpdater(const std::vector<std::string>& arguments, uid_t user);
  // Looks for the program before each of the pauses; false when it never appears
  // or the launcher stops.
  bool WaitForProgram(const std::string& programName, uid_t user);

  Options options_;
  platform::PollableStop& stop_;
};

// The owner to give a file for `uid`: that user and their primary group.
FileOwner OwnerOfUser(uid_t uid);
