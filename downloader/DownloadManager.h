// The download client's bookkeeping of running downloads and of the worker
// processes that perform them. The dialog registers a row's job when it picks the
// row and starts it once the ticket has come; the manager gives the job record to
// an idle worker or to a new worker process, starts a monitor per job, keeps
// workers for reuse after a job, and retires a worker after a failure.
//
// Only this client's own workers are trusted: a hello is taken only from a process
// the manager started, and a worker that cannot be reached in time is ended by pid.
// A job whose worker could not be given it is reported to the dialog with
// WM_WORKER_LOST (wParam the job's key). Everything runs on the dialog's thread but
// RunningCount(), which the checker thread reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "downloader/DownloadItem.h"
#include "downloader/WorkerMonitor.h"
#include "downloader/WorkerProcesses.h"
#include "foundation/WorkerProtocol.h"
#include "foundation/XThread.h"
#include "platform/messages/WindowMessage.h"

class CDownloadManager {
 public:
  // Where a registered job stands.
  enum class JobPhase { kTicket, kFilter, kWorker, kRunning };

  struct _PROCESS_OF_DOWNLOAD {
    _DOWN_ITEM_INFO* item = nullptr;  // the row's record, not owned
    std::shared_ptr<_WORKER_WATCH> watch;
    std::unique_ptr<CXThread> monitor;
    JobPhase phase = JobPhase::kTicket;
  };

  struct _CHILD_PROCESS_INFO {
    platform::WindowHandle window = 0;
    WorkerProcessId process;
    std::string memoryName;
    int64_t key = 0;
  };

  explicit CDownloadManager(platform::WindowHandle dialog = 0) : dialog_(dialog) {}
  ~CDownloadManager();
  CDownloadManager(const CDownloadManager&) = delete;
  CDownloadManager& operator=(const CDownloadManager&) = delete;

  void SetDialogWindow(platform::WindowHandle dialog) { dialog_ = dialog; }
  // Ends a job that was asked to stop before it ran (no monitor can stop it).
  void SetUnstartedStopHandler(std::function<void(_DOWN_ITEM_INFO*)> handler) { stopUnstarted_ = std::move(handler); }

  // Registers the item's job (replacing one of the same key) and sends
  // WM_DOWN_JOB_ADDED, handled before it returns.
  void AddDownloadJob(_DOWN_ITEM_INFO* item);
  // Builds the job record and gives it to an idle worker or to a new worker process.
  void StartDownloadJob(_DOWN_ITEM_INFO* item);
  // A worker's hello, with the process the kernel names as its sender.
  void OnWorkerHello(const WorkerHello& hello, pid_t senderPid);
  // Asks the job `key` (0: every job) to stop: a running job's monitor stops its
  // worker and reports WM_DOWNLOAD_STOPPED; a job not running yet is handed to the
  // unstarted-stop handler at once.
  void StopDownloadJob(int64_t key);
  // Stops the most recently registered jobs beyond `limit`.
  void TrimDownloadJobs(int limit);
  // Forgets the job; its worker goes idle for the next job, or is told to quit
  // after a failure (and ended when it is still there a second later).
  void EndDownloadJob(int64_t key, bool failed);
  // Timer TIMER_WATCH_WORKERS: workers that are starting or quitting, ended monitors.
  void WatchWorkers();
  // Waits for every monitor to end, serving the messages they send meanwhile.
  void JoinMonitors();

  // The number of registered jobs; safe from any thread.
  int RunningCount() const { return count_.load(std::memory_order_acquire); }
  _DOWN_ITEM_INFO* FindJobItem(int64_t key) const;
  bool IsJob(int64_t key, const _DOWN_ITEM_INFO* item) const { return item && FindJobItem(key) == item; }
  bool InPhase(int64_t key, JobPhase phase) const;
  void SetPhase(int64_t key, JobPhase phase);
  // Whether the client asked the job to stop (rather than its worker stopping it).
  bool StopRequested(int64_t key) const;
  size_t IdleWorkerCount() const { return idle_.size(); }
  size_t StartingWorkerCount() const { return starting_.size(); }
  // Worker processes started since the manager was made.
  int StartedWorkerCount() const { return started_; }

 private:
  struct StartingWorker {
    WorkerProcessId process;
    int64_t key = 0;
    uint32_t startTick = 0;
  };
  struct QuittingWorker {
    WorkerProcessId process;
    uint32_t quitTick = 0;
  };

  _PROCESS_OF_DOWNLOAD* Find(int64_t key) const;
  void SendJobToWorker(_CHILD_PROCESS_INFO worker);
  bool StartWorkerFor(int64_t key);
  void ReportLost(int64_t key);
  void RetireMonitor(std::unique_ptr<CXThread> monitor);
  void ArmWatch();
  void UpdateCount() { count_.store(static_cast<int>(jobs_.size()), std::memory_order_release); }

  platform::WindowHandle dialog_;
  std::function<void(_DOWN_ITEM_INFO*)> stopUnstarted_;
  std::map<int64_t, std::unique_ptr<_PROCESS_OF_DOWNLOAD>> jobs_;
  std::map<int64_t, std::unique_ptr<_DOWNFILE_INFO_PARAM>> records_;
  std::vector<_DOWN_ITEM_INFO*> order_;  // registered items, oldest first
  std::map<int64_t, _CHILD_PROCESS_INFO> busy_;
  std::deque<_CHILD_PROCESS_INFO> idle_;
  std::vector<StartingWorker> starting_;
  std::vector<QuittingWorker> quitting_;
  std::vector<std::unique_ptr<CXThread>> retiredMonitors_;
  int started_ = 0;
  bool watchArmed_ = false;
  bool joining_ = false;  // JoinMonitors is waiting: the retired threads stay put
  std::atomic<int> count_{0};
};

// The job record of an item. False when a path or address does not fit its field:
// a cut path would name another file.
bool BuildJobRecord(const _DOWN_ITEM_INFO& item, _DOWNFILE_INFO_PARAM& record);
