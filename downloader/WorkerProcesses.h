// The download client's worker processes as processes: where the worker program is,
// starting one for a job, telling one of ours from a process that reused its pid,
// and ending them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/messages/WindowMessage.h"

// A process of ours, named by its pid and its start time (a reused pid differs).
struct WorkerProcessId {
  pid_t pid = 0;
  uint64_t startTime = 0;
};

// The worker program beside the client: "<program folder>/vellicore-process".
std::string WorkerProgramPath();

// Starts the worker for job `key` with the dialog's window; pid 0 when it cannot start.
WorkerProcessId StartWorkerProcess(platform::WindowHandle dialog, int64_t key);

// Whether the process still runs (and is the one that was started).
bool IsProcessAlive(const WorkerProcessId& id);

// Ends the process when it is still the one that was started; waits up to 1 s.
void EndWorkerProcess(const WorkerProcessId& id);

// Ends every process that runs our worker program (those of an earlier run too);
// true when any was ended.
bool KillWorkerProcesses();
