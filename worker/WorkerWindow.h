// The worker's window, which is never shown: 100 ms after it exists it makes the
// status memory and says hello to the client window named on the command line; then
// it takes job records, stops and quits from that client's process only, and ends
// the loop on quit, when the hello cannot be delivered, or when the client's process
// has ended (no one could use this worker any more).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/messages/WindowMessage.h"
#include "worker/FileDownload.h"
#include "worker/StatusPublisher.h"
#include "worker/WorkerCommandLine.h"

class WorkerWindow {
 public:
  WorkerWindow(const WorkerCommandLine& commandLine, CFileDownload& download);
  ~WorkerWindow();
  WorkerWindow(const WorkerWindow&) = delete;
  WorkerWindow& operator=(const WorkerWindow&) = delete;

  // Runs the window until the worker should end; the exit code. Every job thread
  // has ended when it returns.
  int Run();

 private:
  intptr_t Handle(const platform::Message& message);
  intptr_t OnCopyData(const platform::Message& message);
  bool FromParent(const platform::Message& message) const;
  void RegisterWithParent();
  void CheckParent();
  void Quit(int exitCode);

  const WorkerCommandLine commandLine_;
  const pid_t parentPid_;
  const uint64_t parentStartTime_;
  CFileDownload& download_;
  platform::WindowHandle window_ = 0;
  std::unique_ptr<StatusMemory> memory_;
  bool quitting_ = false;
};
