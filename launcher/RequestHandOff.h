// What the launcher does with a page's deciphered start request. It never starts a
// client itself: when the client already runs, the request goes into the file that
// client picks up; otherwise into the Updater's file, and the Updater is started in
// every active user session to bring the client up, while the launcher watches for
// the client for up to eleven pauses of 500 ms (which a stop ends at once).
#pragma once

#include <sys/types.h>

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/RequestFiles.h"
#include "platform/PollableStop.h"

namespace platform {
class SessionSource;
}

class CRequestHandOff {
 public:
  // The user running a program of this file name, when one runs.
  using ProgramFinder = std::function<std::optional<uid_t>(const std::string& programName)>;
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
  void StartDownload(const Json::Value& plain, const Answer& answer);
  void StartUpload(const Json::Value& plain, const Answer& answer);
  // A stream play always goes through the Updater ("bbs play").
  void StartStream(const Json::Value& plain, const Answer& answer);
  // Ends a running Updater (the one at its configured path) and starts it again
  // with the asking connection's serial; its answer comes later by /_filelist.
  void RestartUpdaterForUploadList(uint32_t serial);

  // The user of the first running process of `programName`, from the process table.
  static std::optional<uid_t> FindProgramUser(const std::string& programName);

 private:
  struct Kind {
    const char* clientProgram;
    const char* clientFile;
    const char* updaterFile;
    const char* verb;  // the Updater's second argument
  };

  void HandOff(const Kind& kind, const std::string& text, const Json::Value& plain, const Answer& answer);
  bool Write(const std::string& fileName, const std::string& text, const std::optional<FileOwner>& owner);
  std::string PathOf(const std::string& fileName) const;
  // The session user who gets the Updater's file (root: the first startable
  // session's; otherwise ourselves: no owner to set).
  std::optional<FileOwner> SessionUser();
  int StartUpdater(const std::vector<std::string>& arguments);
  // Looks for the program before each of the pauses; false when it never appears
  // or the launcher stops.
  bool WaitForProgram(const std::string& programName);

  Options options_;
  platform::PollableStop& stop_;
};

// The owner to give a file for `uid`: that user and their primary group.
FileOwner OwnerOfUser(uid_t uid);
