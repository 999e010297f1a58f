/*
 * Keeps the registered jobs by file number, turns each started job into a fixed-field record and
 * hands it to a live idle worker or a newly launched one, and tracks workers through the starting,
 * busy, idle and quitting lists. A worker's hello is matched against the process launched for that
 * key; a job whose worker could not take it is posted back to the dialog as lost. A job's phase
 * moves from kWorker to kRunning once a worker accepted its record and its monitor opened.
 * WatchWorkers, run on a timer armed only while something is starting, quitting or retired, ends
 * silent or lingering workers and joins ended monitor threads.
 */
#include "downloader/DownloadManager.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "downloader/DownloadMessages.h"
#include "foundation/ProgramNames.h"
#include "platform/TickCount.h"
#include "platform/messages/Window.h"

namespace {

// How long a started worker may take to say hello, and a quitting one to go.
constexpr int32_t kHelloWaitMs = 10000;
constexpr int32_t kQuitWaitMs = 1000;
constexpr uint32_t kWatchWorkersMs = 250;
constexpr int32_t kJobRecordKind = 3;

}  // namespace

bool BuildJobRecord(const _DOWN_ITEM_INFO& item, _DOWNFILE_INFO_PARAM& record) {
  // Zeroing first leaves every unused field and text byte at zero. The file hash's fit is not
  // counted: only the local path, storage path and server address, or an empty local path, make
  // the record fail.
  std::memset(&record, 0, sizeof record);
  bool fits = SetFieldText(record.localPath, std::u16string_view(item.local_path));
  SetFieldText(record.fileHash, std::u16string_view(item.file_hash));
  fits = SetFieldText(record.storagePath, std::u16string_view(item.storage_path)) && fits;
  fits = SetFieldText(record.serverAddress, std::string_view(item.storage_host)) && fits;
  record.fileNo = item.file_no;
  record.fileSize = item.file_size;
  record.clientOffset = item.start;
  record.port = item.storage_port;
  record.kind = kJobRecordKind;
  return fits && !item.local_path.empty();
}

CDownloadManager::~CDownloadManager() {
  // The dialog has stopped every job and joined the monitors; whatever is left here
  // ends with its watch. Idle workers are told to quit.
  JoinMonitors();
  for (const _CHILD_PROCESS_INFO& worker : idle_) {
    if (IsProcessAlive(worker.process)) SendToWorker(worker.window, worker.process, WM_QUIT_WITH_NOTICE);
  }
  // The timer is killed only when armed, since no timer exists otherwise.
  if (watchArmed_ && dialog_) platform::KillTimer(dialog_, TIMER_WATCH_WORKERS);
}

CDownloadManager::_PROCESS_OF_DOWNLOAD* CDownloadManager::Find(int64_t key) const {
  const auto found = jobs_.find(key);
  return found == jobs_.end() ? nullptr : found->second.get();
}

_DOWN_ITEM_INFO* CDownloadManager::FindJobItem(int64_t key) const {
  const _PROCESS_OF_DOWNLOAD* job = Find(key);
  return job ? job->item : nullptr;
}

bool CDownloadManager::InPhase(int64_t key, JobPhase phase) const {
  const _PROCESS_OF_DOWNLOAD* job = Find(key);
  return job && job->phase == phase;
}

void CDownloadManager::SetPhase(int64_t key, JobPhase phase) {
  if (_PROCESS_OF_DOWNLOAD* job = Find(key)) job->phase = phase;
}

bool CDownloadManager::StopRequested(int64_t key) const {
  const _PROCESS_OF_DOWNLOAD* job = Find(key);
  return job && job->watch->stop.IsSet();
}

void CDownloadManager::AddDownloadJob(_DOWN_ITEM_INFO* item) {
  const int64_t key = item->file_no;
  // A job of the same key is ended as a success first, so its busy worker goes idle and jobs_ and
  // order_ keep one entry per key.
  if (Find(key)) EndDownloadJob(key, false);
  auto job = std::make_unique<_PROCESS_OF_DOWNLOAD>();
  job->item = item;
  job->watch = std::make_shared<_WORKER_WATCH>();
  jobs_[key] = std::move(job);
  // order_ keeps registration order, which TrimDownloadJobs reads from the newest end.
  order_.push_back(item);
  UpdateCount();
  platform::SendMessage(dialog_, WM_DOWN_JOB_ADDED, reinterpret_cast<intptr_t>(item), 0);
}

void CDownloadManager::StartDownloadJob(_DOWN_ITEM_INFO* item) {
  const int64_t key = item->file_no;
  // Only the job registered for this very record starts; a stale item whose key now belongs to
  // another record is ignored.
  if (!IsJob(key, item)) return;
  SetPhase(key, JobPhase::kWorker);
  auto record = std::make_unique<_DOWNFILE_INFO_PARAM>();
  // A record that does not fit is reported lost instead of sent with a cut path.
  if (!BuildJobRecord(*item, *record)) {
    ReportLost(key);
    return;
  }
  records_[key] = std::move(record);
  // Dead idle workers are dropped one by one until a live one takes the job; with none left, a new
  // process is launched.
  while (!idle_.empty()) {
    _CHILD_PROCESS_INFO worker = idle_.front();
    idle_.pop_front();
    if (!IsProcessAlive(worker.process)) continue;
    worker.key = key;
    SendJobToWorker(worker);
    return;
  }
  if (!StartWorkerFor(key)) {
    records_.erase(key);
    ReportLost(key);
  }
}

bool CDownloadManager::StartWorkerFor(int64_t key) {
  const WorkerProcessId process = StartWorkerProcess(dialog_, key);
  // A pid of zero or less means the launch failed. The start tick lets WatchWorkers end the
  // process if no hello comes within kHelloWaitMs.
  if (process.pid <= 0) return false;
  ++started_;
  starting_.push_back({process, key, platform::TickCount()});
  ArmWatch();
  return true;
}

void CDownloadManager::OnWorkerHello(const WorkerHello& hello, pid_t senderPid) {
  const auto found = std::find_if(starting_.begin(), starting_.end(),
                                  [&](const StartingWorker& worker) { return worker.process.pid == senderPid; });
  // Only a worker we started, speaking for itself and for the job it was started for.
  if (found == starting_.end() || hello.pid != senderPid || platform::WindowOwnerPid(hello.window) != senderPid ||
      hello.memoryName != WorkerMemoryName(kWorkerProgramName, senderPid) || hello.jobId != found->key) {
    return;
  }
  _CHILD_PROCESS_INFO worker{hello.window, found->process, hello.memoryName, found->key};
  starting_.erase(found);
  // The worker gets the job only while the job still waits for a worker, its record is still there
  // and no other worker already has it.
  if (InPhase(worker.key, JobPhase::kWorker) && records_.count(worker.key) && !busy_.count(worker.key)) {
    SendJobToWorker(worker);
  } else {
    idle_.push_back(worker);  // its job ended meanwhile: kept for the next one
  }
}

void CDownloadManager::SendJobToWorker(_CHILD_PROCESS_INFO worker) {
  const int64_t key = worker.key;
  _PROCESS_OF_DOWNLOAD* job = Find(key);
  const auto record = records_.find(key);
  // The job may have ended, or its record been taken, since the worker was picked; the worker then
  // stays available.
  if (!job || record == records_.end()) {
    idle_.push_back(worker);
    return;
  }
  _WORKER_WATCH& watch = *job->watch;
  watch.dialog = dialog_;
  watch.worker = worker.window;
  watch.process = worker.process;
  watch.memoryName = worker.memoryName;
  watch.item = job->item;

  // The record goes as the raw bytes of one struct; the worker must answer exactly 1 within the
  // timeout to have taken it.
  const platform::CopyData data{kCopyDataDownloadJob, std::as_bytes(std::span(record->second.get(), 1))};
  intptr_t answer = 0;
  if (!platform::SendMessageTimeout(worker.window, platform::kMessageCopyData, dialog_,
                                    reinterpret_cast<intptr_t>(&data), kWorkerSendTimeoutMs, &answer) ||
      answer != 1) {
    // A worker that does not take the job is ended; a fresh one gets it.
    EndWorkerProcess(worker.process);
    if (!StartWorkerFor(key)) {
      records_.erase(key);
      ReportLost(key);
    }
    return;
  }
  // The record is no longer needed once taken; busy_ lets EndDownloadJob find the worker by the
  // job's key.
  records_.erase(key);
  busy_[key] = worker;
  job->monitor = OpenWorkerStatus(job->watch);
  // Without a monitor no status of the job would arrive, so the job is reported lost while its
  // phase is still kWorker.
  if (!job->monitor) {
    ReportLost(key);
    return;
  }
  job->phase = JobPhase::kRunning;
}

void CDownloadManager::StopDownloadJob(int64_t key) {
  std::vector<_DOWN_ITEM_INFO*> unstarted;
  for (auto& [jobKey, job] : jobs_) {
    if (key != 0 && jobKey != key) continue;
    // Every matched job gets its stop flag; those not yet kRunning have no monitor to act on it
    // and go to the handler.
    job->watch->stop.Set();
    // Items are collected first so the handler never runs during the walk over jobs_; IsJob then
    // skips an item whose job has gone since.
    if (job->phase != JobPhase::kRunning) unstarted.push_back(job->item);
  }
  if (!stopUnstarted_) return;
  for (_DOWN_ITEM_INFO* item : unstarted) {
    if (IsJob(item->file_no, item)) stopUnstarted_(item);
  }
}

void CDownloadManager::TrimDownloadJobs(int limit) {
  std::vector<int64_t> keys;
  // Example: five jobs and limit 3 give excess 2, so positions 4 and 3 of order_, the two newest,
  // are stopped; a zero or negative excess stops nothing.
  const int excess = RunningCount() - limit;
  for (int i = 0; i < excess; ++i) {
    const int position = static_cast<int>(order_.size()) - 1 - i;
    if (position >= 0) keys.push_back(order_[static_cast<size_t>(position)]->file_no);
  }
  for (const int64_t key : keys) StopDownloadJob(key);
}

void CDownloadManager::EndDownloadJob(int64_t key, bool failed) {
  const auto found = jobs_.find(key);
  if (found == jobs_.end()) return;
  std::erase(order_, found->second->item);
  // The monitor may still be finishing its last send, so it is retired to be joined later rather
  // than destroyed here.
  RetireMonitor(std::move(found->second->monitor));
  jobs_.erase(found);
  records_.erase(key);
  UpdateCount();

  const auto busy = busy_.find(key);
  if (busy == busy_.end()) return;
  _CHILD_PROCESS_INFO worker = busy->second;
  busy_.erase(busy);
  // After success the worker is reused; after a failure it is told to quit and, when that message
  // got through, watched so WatchWorkers ends it after kQuitWaitMs.
  if (!failed) {
    idle_.push_back(worker);
    return;
  }
  if (SendToWorker(worker.window, worker.process, WM_QUIT_WITH_NOTICE)) {
    quitting_.push_back({worker.process, platform::TickCount()});
    ArmWatch();
  }
}

// Posted rather than sent, so the dialog handles it after the current handler returns.
void CDownloadManager::ReportLost(int64_t key) { platform::PostMessage(dialog_, WM_WORKER_LOST, key, 0); }

void CDownloadManager::RetireMonitor(std::unique_ptr<CXThread> monitor) {
  if (!monitor) return;
  // Still on its way out of its final send: joined once it has ended.
  retiredMonitors_.push_back(std::move(monitor));
  ArmWatch();
}

void CDownloadManager::ArmWatch() {
  if (watchArmed_ || !dialog_) return;
  // watchArmed_ stays false when SetTimer fails, so the next ArmWatch tries again.
  watchArmed_ = platform::SetTimer(dialog_, TIMER_WATCH_WORKERS, kWatchWorkersMs);
}

void CDownloadManager::WatchWorkers() {
  const uint32_t now = platform::TickCount();
  std::vector<int64_t> lost;
  std::erase_if(starting_, [&](const StartingWorker& worker) {
    const bool alive = IsProcessAlive(worker.process);
    // A starting worker that died, or is alive but sent no hello within kHelloWaitMs, is ended and
    // its job counted as lost.
    if (alive && platform::TickDiff(now, worker.startTick) < kHelloWaitMs) return false;
    if (alive) EndWorkerProcess(worker.process);
    lost.push_back(worker.key);
    return true;
  });
  // A job waits for a lost worker only while no other worker took it or is coming.
  std::erase_if(lost, [this](int64_t key) {
    return !InPhase(key, JobPhase::kWorker) || busy_.count(key) ||
           std::any_of(starting_.begin(), starting_.end(), [key](const StartingWorker& w) { return w.key == key; });
  });
  std::erase_if(quitting_, [&](const QuittingWorker& worker) {
    if (!IsProcessAlive(worker.process)) return true;
    if (platform::TickDiff(now, worker.quitTick) < kQuitWaitMs) return false;
    EndWorkerProcess(worker.process);
    return true;
  });
  std::erase_if(retiredMonitors_, [this](const std::unique_ptr<CXThread>& monitor) {
    // While JoinMonitors waits, retired threads stay in place because it walks this container;
    // otherwise an ended thread is joined and dropped.
    if (joining_ || !monitor->HasEnded()) return false;
    monitor->WaitForEnd();
    return true;
  });
  for (const int64_t key : lost) {
    // Erasing the record also keeps a late hello for this key from being given the job.
    records_.erase(key);
    ReportLost(key);
  }
  // The timer stops once nothing is left to watch; ArmWatch sets it again when new work appears.
  if (starting_.empty() && quitting_.empty() && retiredMonitors_.empty() && watchArmed_) {
    platform::KillTimer(dialog_, TIMER_WATCH_WORKERS);
    watchArmed_ = false;
  }
}

void CDownloadManager::JoinMonitors() {
  // The monitors' final messages end their jobs while we wait, which moves their
  // threads between the containers: look for one still running after each wait.
  const auto running = [this]() -> CXThread* {
    for (auto& [key, job] : jobs_) {
      // The search starts over after each wait, because ended jobs move their monitors into
      // retiredMonitors_.
      if (job->monitor && !job->monitor->HasEnded()) return job->monitor.get();
    }
    for (const auto& monitor : retiredMonitors_) {
      if (!monitor->HasEnded()) return monitor.get();
    }
    return nullptr;
  };
  joining_ = true;
  while (CXThread* monitor = running()) monitor->WaitForEndHandlingMessages();
  joining_ = false;
  // Every thread has ended by now; these waits only join them.
  for (auto& [key, job] : jobs_) {
    if (job->monitor) job->monitor->WaitForEnd();
  }
  for (const auto& monitor : retiredMonitors_) monitor->WaitForEnd();
  retiredMonitors_.clear();
}
