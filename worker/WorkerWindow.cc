/*
 * The worker's window: shortly after it is made, the worker sends the client a hello naming its
 * status memory, then takes jobs, stops and quit requests only from the client's process, and
 * checks every 2 s that the client still lives. Run owns the message loop and tears down in order:
 * the window first, then the job's threads, then the status memory. Any quit goes through Quit,
 * which posts the loop's single quit message.
 */
#include "worker/WorkerWindow.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <span>

#include "foundation/ProgramNames.h"
#include "foundation/SystemHelpers.h"
#include "foundation/WorkerProtocol.h"
#include "platform/messages/MessageLoop.h"
#include "platform/processes/Process.h"
#include "platform/messages/Window.h"

using namespace platform;

namespace {

// The timer ids tell the two timers apart in Handle: the hello waits 100 ms, and the parent is
// checked every 2000 ms.
constexpr uintptr_t kRegisterTimer = 1029;
constexpr uint32_t kRegisterDelayMs = 100;
constexpr uintptr_t kParentWatchTimer = 1030;
constexpr uint32_t kParentWatchMs = 2000;

constexpr int kExitParentUnreachable = 2;

}  // namespace

WorkerWindow::WorkerWindow(const WorkerCommandLine& commandLine, CFileDownload& download)
    : commandLine_(commandLine),
      parentPid_(WindowOwnerPid(commandLine.parent)),
      parentStartTime_(ProcessStartTime(WindowOwnerPid(commandLine.parent))),
      download_(download) {}

WorkerWindow::~WorkerWindow() {
  if (window_) DestroyWindow(window_);
}

int WorkerWindow::Run() {
  std::string error;
  window_ = CreateWindow("", [this](const Message& message) { return Handle(message); }, &error);
  if (!window_) {
    std::fprintf(stderr, "%s: cannot make its window: %s\n", kWorkerProgramName, error.c_str());
    return 1;
  }
  AllowValueMessage(window_, kMessageDownloadStopped);
  AllowValueMessage(window_, kMessageQuitWithNotice);
  // A one-shot timer: Handle kills it on its first tick.
  SetTimer(window_, kRegisterTimer, kRegisterDelayMs);
  SetTimer(window_, kParentWatchTimer, kParentWatchMs);
  const int exitCode = RunMessageLoop();
  DestroyWindow(window_);
  window_ = 0;
  // The job's threads write the memory: they end before it goes.
  download_.Shutdown();
  // Detached before the memory is freed, so no later write reaches it.
  download_.SetStatusMemory(nullptr);
  memory_.reset();
  return exitCode;
}

intptr_t WorkerWindow::Handle(const Message& message) {
  switch (message.message) {
    case kMessageTimer:
      if (static_cast<uintptr_t>(message.wParam) == kRegisterTimer) {
        KillTimer(window_, kRegisterTimer);
        RegisterWithParent();
      } else if (static_cast<uintptr_t>(message.wParam) == kParentWatchTimer) {
        CheckParent();
      }
      return 0;
    case kMessageCopyData:
      return OnCopyData(message);
    case kMessageDownloadStopped:
      if (!FromParent(message)) return 0;
      // Answered before acting, so the client's send returns at once.
      ReplyMessage(1);
      download_.Stop();
      return 1;
    case kMessageQuitWithNotice:
      if (!FromParent(message)) return 0;
      ReplyMessage(1);
      Quit(0);
      return 1;
    default:
      return 0;
  }
}

intptr_t WorkerWindow::OnCopyData(const Message& message) {
  if (!FromParent(message)) return 0;
  const auto* data = reinterpret_cast<const CopyData*>(message.lParam);
  // Only a job record of exactly the protocol's size is taken; anything else is answered 0.
  if (!data || data->dwData != kCopyDataDownloadJob) return 0;
  if (data->bytes.size() != sizeof(_DOWNFILE_INFO_PARAM)) return 0;
  _DOWNFILE_INFO_PARAM record;
  std::memcpy(&record, data->bytes.data(), sizeof record);
  // Answered once the old job has ended and the status is zeroed, so the client's
  // first read never sees the last job's final state.
  download_.StartJob(record);
  return 1;
}

// When no owner pid was found (0 or below), every message counts as foreign.
bool WorkerWindow::FromParent(const Message& message) const {
  // The sender's process id comes from the kernel, not from the message.
  return parentPid_ > 0 && message.sender.pid == parentPid_;
}

void WorkerWindow::RegisterWithParent() {
  std::string folder;
  std::string fileName;
  if (!SplitModulePath(folder, fileName)) fileName = kWorkerProgramName;
  // The name joins the module's file name with this pid, so each worker has its own memory.
  const std::string memoryName = WorkerMemoryName(fileName, getpid());
  if (!memory_) {
    std::string error;
    memory_ = StatusMemory::Create(memoryName, &error);
    // Without it the job still runs; the client sees no state and gives up on it.
    if (!memory_) std::fprintf(stderr, "%s: no status memory: %s\n", kWorkerProgramName, error.c_str());
  }
  download_.SetStatusMemory(memory_.get());

  const std::u16string hello = FormatWorkerHello({window_, getpid(), memoryName, commandLine_.jobId});
  // The hello is sent with its terminating zero, hence size + 1.
  const CopyData data{kCopyDataWorkerHello, std::as_bytes(std::span(hello.c_str(), hello.size() + 1))};
  intptr_t answer = 0;
  // A client that does not answer within the cross-process timeout makes the worker quit with code
  // 2.
  if (!SendMessageTimeout(commandLine_.parent, kMessageCopyData, window_, reinterpret_cast<intptr_t>(&data),
                          kCrossProcessSendTimeoutMs, &answer)) {
    Quit(kExitParentUnreachable);  // nobody knows this worker: it could never get a job
  }
}

void WorkerWindow::CheckParent() {
  // Quits when the client has died, or when its pid now belongs to a process started at another
  // time.
  if (!IsProcessAlive(parentPid_) || ProcessStartTime(parentPid_) != parentStartTime_) Quit(0);
}

void WorkerWindow::Quit(int exitCode) {
  // Repeated calls post only one quit message; the first exit code stands.
  if (quitting_) return;
  quitting_ = true;
  PostQuitMessage(exitCode);
}
