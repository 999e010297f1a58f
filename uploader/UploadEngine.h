// Moves one file at a time from the user's disk to the storage server and tells the
// dialog's window how it goes (UploadMessages.h). A file whose content the storage
// service already holds is only played to its end in 10 MiB steps. Otherwise the
// engine runs the FTP dialogue of its one control client: the client logs in, finds
// the resume offset of the temporary remote copy and sends STOR, the engine sends
// the rest of the file over its own data connection, and the client renames the
// copy to its final name.
//
// Every StartUpload ends in exactly one WM_TRANSFER_STOPPED or WM_TRANSFER_END,
// whoever notices the end first (the sender, the control client, the stop). The stop
// ends whichever phase runs (the dialogue with QUIT, the data phase, the simulated
// steps) with WM_TRANSFER_STOPPED; a rename already asked for is let finish.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/XThread.h"
#include "foundation/ftp/BoostFTP.h"
#include "foundation/ftp/DataSocket.h"
#include "foundation/ftp/FtpTransferOwner.h"
#include "foundation/ftp/TransferDesc.h"
#include "foundation/webapi/WebApiSettings.h"
#include "platform/PollableStop.h"
#include "platform/messages/WindowMessage.h"
#include "uploader/DataSender.h"

struct UploadEngineOptions {
  std::chrono::milliseconds controlConnectTimeout = CBoostNetwork::kDefaultConnectTimeout;
  // How long a control reply may be awaited while no data moves.
  std::chrono::milliseconds controlReplyTimeout = CBoostFTP::kDefaultReplyTimeout;
  // A data connection with a 1 MiB send buffer.
  DataSocketOptions data{.connectTimeoutMs = 3000, .sendBufferBytes = 1 << 20};
  DataSenderOptions sender;
  // A stored copy is played to its end in these steps, one each pause.
  int64_t simulatedStepBytes = 10 << 20;
  uint32_t simulatedPauseMs = 100;
};

class CUploadEngine : public IFtpTransferOwner {
 public:
  explicit CUploadEngine(UploadEngineOptions options = {});
  ~CUploadEngine() override;
  CUploadEngine(const CUploadEngine&) = delete;
  CUploadEngine& operator=(const CUploadEngine&) = delete;

  // The dialog window the messages go to; set before the first StartUpload.
  void SetTargetWindow(platform::WindowHandle window) { window_ = window; }
  // Where the storage check asks (the web API's host).
  void SetWebApiSettings(const WebApiSettings& settings) { webApi_ = settings; }

  // Starts the transfer of `desc` (the dialog's thread; the storage check blocks it
  // for one request). Waits first for the threads of the last transfer, which has
  // reported its end already. Answers 1.
  int StartUpload(const _TRANSFER_DESC& desc);

  // The user's stop (the dialog's thread). Does not wait.
  void Stop();

  // Ends the engine for good: stops the transfer, waits for its threads and ends the
  // control client, serving meanwhile the messages they send to this thread's
  // windows. Later calls do nothing.
  void Shutdown();

  bool CheckStoredCopy(const std::string& remoteName);

  // IFtpTransferOwner, on the control client's thread.
  bool OpenDataConnection(const FtpDataTarget& target, int64_t offset) override;
  void OnTransferEnd(FtpTransferEnd end) override;

  CBoostFTP* Ftp() { return ftp_.get(); }
  _TRANSFER_DESC Desc();

 private:
  enum class Phase { kIdle, kSimulated, kDialogue, kData, kRename, kEnded };

  void SenderThread(int dataFd, int fileFd, int64_t offset);
  void SimulatedTransferThread();
  // Takes the one report of the transfer; false when it was taken already.
  bool TakeReport();
  void ReportEnd(int code);
  void ReportStopped(bool fromOwnThread);
  void Send(uint32_t message, intptr_t wParam, intptr_t lParam);
  void JoinThread();

  const UploadEngineOptions options_;
  platform::WindowHandle window_ = 0;
  WebApiSettings webApi_;
  platform::PollableStop stop_;
  platform::PollableStop abort_;  // the control dialogue failed while the sender runs
  std::unique_ptr<CBoostFTP> ftp_;

  std::mutex mutex_;  // everything below
  _TRANSFER_DESC desc_;
  Phase phase_ = Phase::kIdle;
  bool reported_ = true;
  bool shutDown_ = false;
  std::unique_ptr<CXThread> thread_;  // the sender or the simulated transfer
};
