/*
 * Starts, identifies and ends worker processes. A started worker is remembered by its pid together
 * with its start time, so later checks and ends act only on that same process.
 */
#include "downloader/WorkerProcesses.h"

#include "foundation/ProgramNames.h"
#include "platform/Folders.h"
#include "platform/processes/Process.h"

namespace {

constexpr uint32_t kEndWaitMs = 1000;

}  // namespace

std::string WorkerProgramPath() { return platform::ProgramFolder() + "/" + kWorkerProgramName; }

WorkerProcessId StartWorkerProcess(platform::WindowHandle dialog, int64_t key) {
  // The worker gets the program path, the dialog's window handle and the job key as decimal text,
  // then a fixed "0".
  const pid_t pid = platform::StartProcess({WorkerProgramPath(), std::to_string(dialog), std::to_string(key), "0"});
  if (pid <= 0) return {};
  return {pid, platform::ProcessStartTime(pid)};
}

bool IsProcessAlive(const WorkerProcessId& id) {
  return id.pid > 0 && platform::IsProcessAlive(id.pid) && platform::ProcessStartTime(id.pid) == id.startTime;
}

void EndWorkerProcess(const WorkerProcessId& id) {
  if (IsProcessAlive(id)) platform::EndProcess(id.pid, kEndWaitMs);
}

bool KillWorkerProcesses() {
  bool ended = false;
  for (const pid_t pid : platform::FindProcessesByExecutable(WorkerProgramPath())) {
    // The end call is placed before the ||, so every matching process is ended even after an
    // earlier one already was.
    ended = platform::EndProcess(pid, kEndWaitMs) || ended;
  }
  return ended;
}
