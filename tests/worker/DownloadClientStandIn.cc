/*
 * Plays the download client's side of the worker protocol. The constructor creates a message
 * window whose callback is Handle. StartWorker passes that window's number to the worker. The
 * worker's hello, taken only from the started pid, supplies the worker's window and its status
 * memory name. SendJob, SendStop and SendQuit go to that hello window with a bounded wait, so they
 * need a hello first. ReadStatus opens the named memory on first use, and WatchJob alternates
 * ReadStatus with Pump so the window keeps answering while a test waits.
 */
#include "tests/worker/DownloadClientStandIn.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/messages/MessageLoop.h"
#include "platform/processes/Process.h"
#include "platform/TickCount.h"
#include "platform/Utf.h"
#include "platform/messages/Window.h"

using namespace platform;

namespace {

// Bound on each synchronous send; a worker that has not answered within it makes SendToWorker
// return -1.
constexpr uint32_t kSendTimeoutMs = 20000;
// A progress record whose heartbeat tick is more than this behind the current tick ends a watch as
// kStale.
constexpr int32_t kStaleHeartbeatMs = 10000;
// Measured from the start of WatchJob: a record still in neither a final state nor progress after
// this long ends the watch as kNoState.
constexpr uint32_t kNoStateMs = 10000;

// The three states that end a watch at once, however much time is left.
bool IsFinal(int32_t state) {
  return state == WORKER_STATE_DONE || state == WORKER_STATE_FAILED || state == WORKER_STATE_ERROR;
}

}  // namespace

DownloadClientStandIn::DownloadClientStandIn(std::string workerPath) : workerPath_(std::move(workerPath)) {
  // Handle runs only when Pump dispatches due messages, so a hello is seen only while the owner is
  // pumping.
  window_ = CreateWindow("", [this](const Message& message) { return Handle(message); });
}

DownloadClientStandIn::~DownloadClientStandIn() {
  // Kills a worker still running (nothing happens when pid_ is -1), then releases the status
  // memory view and destroys the window.
  KillWorker();
  memory_.reset();
  if (window_) DestroyWindow(window_);
}

bool DownloadClientStandIn::StartWorker(int64_t jobId) {
  // The worker's arguments after its path are the window number, the job id and a literal 0; for
  // example, window 42 and job 77 give "42 77 0".
  return StartWorkerWith({std::to_string(window_), std::to_string(jobId), "0"});
}

bool DownloadClientStandIn::StartWorkerWith(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{workerPath_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // Each start forgets the previous hello and memory, so WaitForHello waits for this worker and
  // ReadStatus reopens this worker's memory; helloCount_ is not reset, so it counts across starts.
  hello_ = WorkerHello();
  memory_.reset();
  pid_ = StartProcess(argv);
  // The hello is not awaited here; only a positive pid from StartProcess counts as started.
  return pid_ > 0;
}

intptr_t DownloadClientStandIn::Handle(const Message& message) {
  // Any other message is left unhandled and answered 0.
  if (message.message != kMessageCopyData) return 0;
  const auto* data = reinterpret_cast<const CopyData*>(message.lParam);
  // Copy data of another kind, or with no payload, is answered 0 as well.
  if (!data || data->dwData != kCopyDataWorkerHello) return 0;
  // Only the worker we started may register.
  if (message.sender.pid != pid_) return 0;
  // A hello that does not parse is still acknowledged with 1, but it changes nothing and is not
  // counted.
  const auto hello = ParseWorkerHello(data->bytes);
  if (!hello) return 1;
  hello_ = *hello;
  ++helloCount_;
  return 1;
}

void DownloadClientStandIn::Pump(uint32_t ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    pollfd ready{MessageFd(), POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // Each round waits on the message descriptor for at most 20 ms and never past the end, then
    // handles all due messages; the do-while makes even Pump(0) handle what is already queued.
    poll(&ready, 1, static_cast<int>(std::clamp<int64_t>(left.count(), 0, 20)));
    HandleDueMessages();
  } while (std::chrono::steady_clock::now() < end);
}

bool DownloadClientStandIn::WaitForHello(uint32_t timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (hello_.window == 0) {
    // The window is checked before the clock, so a hello already stored returns true even with a
    // timeout of 0.
    if (std::chrono::steady_clock::now() > end) return false;
    Pump(20);
  }
  return true;
}

intptr_t DownloadClientStandIn::SendToWorker(uint32_t message, intptr_t lParam) {
  intptr_t result = 0;
  // A send that times out or fails gives -1; otherwise the worker's own answer, which the tests
  // expect to be 1 for a job taken and 0 for a refused record.
  if (!SendMessageTimeout(hello_.window, message, 0, lParam, kSendTimeoutMs, &result)) return -1;
  return result;
}

intptr_t DownloadClientStandIn::SendJob(const _DOWNFILE_INFO_PARAM& record) {
  // Sends exactly sizeof record bytes; SendJobBytes lets tests send other lengths.
  return SendJobBytes(std::as_bytes(std::span(&record, 1)));
}

intptr_t DownloadClientStandIn::SendJobBytes(std::span<const std::byte> bytes) {
  // The CopyData points at the caller's bytes and lives in this frame, which outlasts the
  // synchronous send.
  const CopyData data{kCopyDataDownloadJob, bytes};
  return SendToWorker(kMessageCopyData, reinterpret_cast<intptr_t>(&data));
}

intptr_t DownloadClientStandIn::SendStop() { return SendToWorker(kMessageDownloadStopped, 0); }

intptr_t DownloadClientStandIn::SendQuit() { return SendToWorker(kMessageQuitWithNotice, 0); }

std::optional<_WORKER_STATUS> DownloadClientStandIn::ReadStatus() {
  // The memory is opened on the first read after a hello names it; until then, or while opening
  // fails, nothing is returned and the next call tries again.
  if (!memory_) {
    if (hello_.memoryName.empty()) return std::nullopt;
    memory_ = StatusMemory::Open(hello_.memoryName);
    if (!memory_) return std::nullopt;
  }
  return memory_->Read();
}

DownloadClientStandIn::Watch DownloadClientStandIn::WatchJob(uint32_t timeoutMs, uint32_t intervalMs) {
  Watch watch;
  const uint32_t start = TickCount();
  for (;;) {
    if (const auto record = ReadStatus()) {
      watch.last = *record;
      // A record is appended only when its bytes differ from the last one appended, so an
      // unchanged record polled every interval adds nothing.
      if (watch.seen.empty() || std::memcmp(&watch.seen.back(), &*record, sizeof *record) != 0) {
        watch.seen.push_back(*record);
      }
      const int32_t state = record->state;
      // last and end are set before the final check, so a finished watch carries the final record.
      if (state == WORKER_STATE_DONE) watch.end = WatchEnd::kDone;
      if (state == WORKER_STATE_FAILED) watch.end = WatchEnd::kFailed;
      if (state == WORKER_STATE_ERROR) watch.end = WatchEnd::kError;
      if (IsFinal(state)) return watch;
      // Only progress records are judged by heartbeat; for example, a heartbeat 10 001 ms behind
      // the current tick ends the watch as kStale.
      if (state == WORKER_STATE_PROGRESS && TickDiff(TickCount(), record->heartbeat) > kStaleHeartbeatMs) {
        watch.end = WatchEnd::kStale;
        return watch;
      }
      // A state that is neither final nor progress, such as the worker still idle, is tolerated
      // for 10 s from the watch's start.
      if (state != WORKER_STATE_PROGRESS && TickDiff(TickCount(), start) > static_cast<int32_t>(kNoStateMs)) {
        watch.end = WatchEnd::kNoState;
        return watch;
      }
    }
    // The overall timeout is checked even when no record could be read, so a memory that never
    // opens ends in kTimeout.
    if (TickDiff(TickCount(), start) > static_cast<int32_t>(timeoutMs)) {
      watch.end = WatchEnd::kTimeout;
      return watch;
    }
    // Pumping between reads keeps the client window answering sends from the worker.
    Pump(intervalMs);
  }
}

bool DownloadClientStandIn::WaitForWorkerEnd(uint32_t timeoutMs) {
  // No worker, or one already reaped, counts as ended.
  if (pid_ <= 0) return true;
  if (!WaitForProcessEnd(pid_, timeoutMs)) return false;
  // pid_ is cleared only when the end was seen, so a worker that timed out can still be killed
  // later.
  pid_ = -1;
  return true;
}

void DownloadClientStandIn::KillWorker() {
  if (pid_ <= 0) return;
  // SIGKILL cannot be caught; the wait's result is not checked, and pid_ is cleared either way.
  kill(pid_, SIGKILL);
  WaitForProcessEnd(pid_, 10000);
  pid_ = -1;
}

_DOWNFILE_INFO_PARAM MakeJobRecord(const std::string& localPath, const std::u16string& storagePath, int64_t fileNo,
                                   int64_t fileSize, const std::string& serverAddress, int32_t port,
                                   const std::u16string& fileHash) {
  _DOWNFILE_INFO_PARAM record;
  // Zeroing first leaves every field not set below, and the unused tail of each text field, as
  // zero bytes.
  std::memset(&record, 0, sizeof record);
  // The local path is converted from UTF-8 to UTF-16, while the server address is stored as narrow
  // text.
  SetFieldText(record.localPath, std::u16string_view(Utf8ToUtf16(localPath)));
  SetFieldText(record.fileHash, std::u16string_view(fileHash));
  SetFieldText(record.storagePath, std::u16string_view(storagePath));
  record.fileNo = fileNo;
  record.fileSize = fileSize;
  SetFieldText(record.serverAddress, std::string_view(serverAddress));
  record.port = port;
  record.kind = 3;
  return record;
}

const char* WatchEndName(DownloadClientStandIn::WatchEnd end) {
  switch (end) {
    case DownloadClientStandIn::WatchEnd::kDone: return "done";
    case DownloadClientStandIn::WatchEnd::kFailed: return "failed";
    case DownloadClientStandIn::WatchEnd::kError: return "error";
    case DownloadClientStandIn::WatchEnd::kStale: return "stale";
    case DownloadClientStandIn::WatchEnd::kNoState: return "no state";
    case DownloadClientStandIn::WatchEnd::kTimeout: return "timeout";
  }
  // Reached only for a value outside the enum's named values.
  return "?";
}
