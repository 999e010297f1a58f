// Processes: starting a program from an argument vector, finding processes by their
// executable, ending one of ours and waiting for it, and reaping the children we
// started so that a finished child is never taken for a live one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Starts argv[0] (a path, or a bare name looked up in PATH; never through a shell)
// with these arguments and our environment. Standard input is /dev/null; standard
// output and error are shared with us; every other descriptor is closed in the
// child, and ignored signals are reset to their defaults. Returns the process id,
// or -1 with *error set. The child is reaped by the calls below.
pid_t StartProcess(const std::vector<std::string>& argv, std::string* error = nullptr);

// Ids of the running processes whose executable (/proc/PID/exe) is `nameOrPath`:
// the whole path when it holds a "/", else the file name. A program replaced on
// disk since it started still matches. Processes whose executable cannot be read
// (another user's, finished ones) are not listed. In ascending order.
std::vector<pid_t> FindProcessesByExecutable(const std::string& nameOrPath);

// Whether `pid` runs wholly as `user` (real, effective and saved ids); false when
// there is no such process.
bool ProcessRunsAs(pid_t pid, uid_t user);

// Kills `pid` (SIGKILL) and waits up to `waitMs` for it to end. Only a process of
// our own user (real, effective and saved ids) that runs an executable of the suite
// (one in ProgramFolder() or ProgramFilesFolder()) is ended; never this process.
// True when the process was killed and has ended within the wait.
bool EndProcess(pid_t pid, uint32_t waitMs);
// The same for a process of `owner` instead of our own user; only root ends another
// user's process.
bool EndProcessOf(pid_t pid, uid_t owner, uint32_t waitMs);

// Whether `pid` names a live process (a finished one not yet reaped is not live; a
// child of ours found finished is reaped).
bool IsProcessAlive(pid_t pid);

// Reaps every child started by StartProcess that has finished.
void ReapChildren();

// Waits up to `timeoutMs` for `pid` to end. True when it has ended (or never was).
bool WaitForProcessEnd(pid_t pid, uint32_t timeoutMs);

// When `pid` started, in clock ticks since boot (/proc/PID/stat); 0 when there is no
// such process. A pid and its start time name one process even when pids are reused.
uint64_t ProcessStartTime(pid_t pid);

}  // namespace platform
