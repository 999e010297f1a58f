/*
 * Polls one worker's shared status record on its own thread and turns what it finds into dialog
 * messages, ending after exactly one final message. Each pass first handles a stop: the worker is
 * told through SendToWorker, then the dialog. Otherwise the record memory is opened if it is not
 * open yet, a copy is read, and its state is picked out. Progress is forwarded on every pass,
 * while done, error and failed end the loop. Silence is timed in two ways: from the monitor's
 * start while there is no usable state, and from the record's heartbeat while in progress.
 */
#include "downloader/WorkerMonitor.h"

#include <optional>

#include "downloader/DownloadMessages.h"
#include "foundation/WorkerStatusMemory.h"
#include "platform/TickCount.h"
#include "platform/messages/Window.h"

namespace {

intptr_t ToDialog(const _WORKER_WATCH& watch, uint32_t message, intptr_t wParam, intptr_t lParam) {
  return platform::SendMessage(watch.dialog, message, wParam, lParam);
}

intptr_t Item(const _WORKER_WATCH& watch) { return reinterpret_cast<intptr_t>(watch.item); }

}  // namespace

bool SendToWorker(platform::WindowHandle worker, const WorkerProcessId& process, uint32_t message) {
  intptr_t answer = 0;
  if (platform::SendMessageTimeout(worker, message, 0, 0, kWorkerSendTimeoutMs, &answer)) return true;
  EndWorkerProcess(process);
  return false;
}

std::unique_ptr<CXThread> OpenWorkerStatus(std::shared_ptr<_WORKER_WATCH> watch) {
  // The lambda holds its own copy of the shared pointer, so the watch outlives the caller's copy
  // for as long as the thread runs.
  return CXThread::Start([watch]() -> uint32_t {
    WatchWorkerStatus(*watch);
    return 0;
  });
}

void WatchWorkerStatus(_WORKER_WATCH& watch) {
  const uint32_t start = platform::TickCount();
  std::unique_ptr<StatusMemory> memory;
  _WORKER_STATUS status{};
  bool read = false;
  for (;;) {
    if (watch.stop.IsSet()) {
      SendToWorker(watch.worker, watch.process, WM_DOWNLOAD_STOPPED);
      // wParam is 0 when no record was ever read, so the dialog can tell a stop before any status
      // from one that carries a last record.
      ToDialog(watch, WM_DOWNLOAD_STOPPED, read ? reinterpret_cast<intptr_t>(&status) : 0, Item(watch));
      return;
    }
    // A worker whose memory cannot be opened yet is tried again each pass.
    if (!memory) memory = StatusMemory::Open(watch.memoryName);
    int32_t state = WORKER_STATE_NONE;
    // A record the worker kept rewriting through every copy is read on the next pass.
    if (const std::optional<_WORKER_STATUS> copy = memory ? memory->Read() : std::nullopt) {
      status = *copy;
      read = true;
      state = status.state;
    } else if (read) {
      state = status.state;  // the last record stands; its heartbeat keeps ageing
    }
    switch (state) {
      case WORKER_STATE_PROGRESS:
        // With kWorkerSilenceMs at 10000, a progress record whose heartbeat is 10001 ms old fails
        // the job; a record that stopped being rewritten ages the same way.
        if (platform::TickDiff(platform::TickCount(), status.heartbeat) > kWorkerSilenceMs) {
          ToDialog(watch, WM_DOWNLOAD_FAILED, Item(watch), 0);
          return;
        }
        ToDialog(watch, WM_TRANSFER_PROGRESS, reinterpret_cast<intptr_t>(&status), Item(watch));
        break;
      case WORKER_STATE_ERROR:
        ToDialog(watch, WM_DOWNLOAD_STOPPED, reinterpret_cast<intptr_t>(&status), Item(watch));
        return;
      case WORKER_STATE_DONE:
        ToDialog(watch, WM_DOWNLOAD_COMPLETE, reinterpret_cast<intptr_t>(&status), Item(watch));
        return;
      case WORKER_STATE_FAILED:
        ToDialog(watch, WM_DOWNLOAD_FAILED, Item(watch), 0);
        return;
      default:
        // No state yet, or one not listed above: the job fails once 10 s have passed since the
        // monitor started, whatever the heartbeat says.
        if (platform::TickDiff(platform::TickCount(), start) >= kWorkerSilenceMs) {
          ToDialog(watch, WM_DOWNLOAD_FAILED, Item(watch), 0);
          return;
        }
        break;
    }
    // Waits up to kWatchIntervalMs on the stop itself; a stop that is set is handled at the top of
    // the next pass.
    watch.stop.WaitFor(kWatchIntervalMs);
  }
}
