// The download client's side of the worker protocol, played against the real
// worker process by the tests and the bench. It owns the client's window on the
// calling thread, starts vellicore-process with that window and a job id, takes the
// hello, sends job records, stops and quits, and watches the status memory the way
// the client's monitor does. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/WorkerProtocol.h"
#include "platform/messages/WindowMessage.h"
#include "foundation/WorkerStatusMemory.h"

class DownloadClientStandIn {
 public:
  // How a watch ended, as the client's monitor would report it.
  enum class WatchEnd { kDone, kFailed, kError, kStale, kNoState, kTimeout };

  struct Watch {
    WatchEnd end = WatchEnd::kTimeout;
    _WORKER_STATUS last{};
    std::vector<_WORKER_STATUS> seen;  // each record that differed from the one before
  };

  explicit DownloadClientStandIn(std::string workerPath);
  ~DownloadClientStandIn();  // kills a worker still running
  DownloadClientStandIn(const DownloadClientStandIn&) = delete;
  DownloadClientStandIn& operator=(const DownloadClientStandIn&) = delete;

  platform::WindowHandle Window() const { return window_; }

  // Starts the worker with "<window> <jobId> 0", or with `arguments` instead.
  bool StartWorker(int64_t jobId);
  bool StartWorkerWith(const std::vector<std::string>& arguments);
  pid_t WorkerPid() const { return pid_; }

  // Handles messages until the hello has come; false after timeoutMs.
  bool WaitForHello(uint32_t timeoutMs);
  const WorkerHello& Hello() const { return hello_; }
  int HelloCount() const { return helloCount_; }

  // Sends to the worker's window; the worker's answer, or -1 when none came.
  intptr_t SendJob(const _DOWNFILE_INFO_PARAM& record);
  intptr_t SendJobBytes(std::span<const std::byte> bytes);
  intptr_t SendStop();
  intptr_t SendQuit();

  // The status record, read as the client reads it; nothing while the memory
  // cannot be opened or no whole record could be read.
  std::optional<_WORKER_STATUS> ReadStatus();

  // Reads the status every intervalMs until a final state, a stale heartbeat during
  // progress, no state within 10 s, or timeoutMs.
  Watch WatchJob(uint32_t timeoutMs, uint32_t intervalMs = 500);

  // Handles messages for `ms` (the window stays responsive while a test waits).
  void Pump(uint32_t ms);

  bool WaitForWorkerEnd(uint32_t timeoutMs);
  void KillWorker();

 private:
  intptr_t Handle(const platform::Message& message);
  intptr_t SendToWorker(uint32_t message, intptr_t lParam);

  std::string workerPath_;
  platform::WindowHandle window_ = 0;
  pid_t pid_ = -1;
  WorkerHello hello_;
  int helloCount_ = 0;
  std::unique_ptr<StatusMemory> memory_;
};

// A job record as the client fills it.
_DOWNFILE_INFO_PARAM MakeJobRecord(const std::string& localPath, const std::u16string& storagePath, int64_t fileNo,
                                   int64_t fileSize, const std::string& serverAddress, int32_t port,
                                   const std::u16string& fileHash = u"0123456789abcdef0123456789abcdef");

const char* WatchEndName(DownloadClientStandIn::WatchEnd end);
