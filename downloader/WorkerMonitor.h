// The monitor of one job handed to a worker: a thread that reads the worker's
// status record every 500 ms and tells the dialog what it finds (progress, done,
// failed, stopped), always ending with exactly one final message. It also carries
// out a stop the client asked for, and ends a worker that does not answer it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "downloader/DownloadItem.h"
#include "downloader/WorkerProcesses.h"
#include "foundation/WorkerProtocol.h"
#include "foundation/XThread.h"
#include "platform/PollableStop.h"
#include "platform/messages/WindowMessage.h"

// What the monitor of one job works on. Filled before the monitor starts; afterwards
// the dialog only sets the stop.
struct _WORKER_WATCH {
  platform::PollableStop stop;  // set by the client: stop the job
  platform::WindowHandle dialog = 0;
  platform::WindowHandle worker = 0;
  WorkerProcessId process;
  std::string memoryName;
  _DOWN_ITEM_INFO* item = nullptr;  // handed back in the messages, never read here
};

// How often the monitor reads the record, and how long a worker may stay silent.
inline constexpr uint32_t kWatchIntervalMs = 500;
inline constexpr int32_t kWorkerSilenceMs = 10000;
// How long a send to a worker may wait for its answer.
inline constexpr uint32_t kWorkerSendTimeoutMs = 2000;

// Sends `message` to the worker's window and waits up to kWorkerSendTimeoutMs; a
// worker that does not answer is ended. True when it answered.
bool SendToWorker(platform::WindowHandle worker, const WorkerProcessId& process, uint32_t message);

// Starts the monitor thread of `watch`; null when no thread could start.
std::unique_ptr<CXThread> OpenWorkerStatus(std::shared_ptr<_WORKER_WATCH> watch);

// The monitor's body; returns after its final message.
void WatchWorkerStatus(_WORKER_WATCH& watch);
