// The FTP road of a download: a control dialogue (CBoostFtpDownload) that resumes
// the file at the local file's size, and a data connection whose bytes a thread of
// this session appends to the local file. The file counts as complete only when it
// holds exactly the file's size: an early end of data, 3 s without data, a receive
// or write error, a refusal on the control connection, or more bytes than the file
// has all end it as failed. Once every byte is in, the control connection still
// has a few seconds to fail the transfer (a final reply of 400 or more, or the
// connection lost); the server's confirmation, or silence, ends it as done. A stop
// ends it with no report at all. One transfer at a time; the session is kept for
// the next one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/ftp/FtpTransferOwner.h"
#include "foundation/ftp/TransferDesc.h"
#include "worker/BoostFtpDownload.h"
#include "foundation/ftp/DataSocket.h"
#include "worker/FtpInterface.h"
#include "platform/PollableStop.h"

struct FtpDownloadOptions {
  std::chrono::milliseconds controlConnectTimeout = CBoostNetwork::kDefaultConnectTimeout;
  std::chrono::milliseconds controlReplyTimeout = CBoostFTP::kDefaultReplyTimeout;
  DataSocketOptions data;
  uint32_t idleTimeoutMs = 3000;   // no data for this long fails the transfer
  // After the last byte: how long the final reply may take.
  uint32_t finalReplyTimeoutMs = 5000;
  uint32_t progressIntervalMs = 500;
  // One read per this many bytes at most; with the kernel's own receive-buffer
  // tuning this beat 80 KiB reads into a 1 MiB buffer by a fifth in throughput and CPU.
  size_t readBytes = 256 * 1024;
};

class FtpDownloadSession : public IFtpTransferOwner {
 public:
  FtpDownloadSession(CFtpInterface* owner, FtpDownloadOptions options = {});
  ~FtpDownloadSession() override;
  FtpDownloadSession(const FtpDownloadSession&) = delete;
  FtpDownloadSession& operator=(const FtpDownloadSession&) = delete;

  // Starts a transfer of `desc` from desc.sentCounter (the local file's size). A
  // file already complete is reported finished at once (made first when it is an
  // empty file not there yet), one longer than the file failed, both without a
  // connection. Does nothing while a stop is pending.
  void Start(const _TRANSFER_DESC& desc);

  // The user's stop: the transfer ends without a report, keeping the bytes written.
  // Any thread; does not wait.
  void Stop();

  // Ends whatever the last transfer left: stops it, waits until its threads are
  // done and its control dialogue will report nothing more, and clears the stop
  // for the next Start. Not on the session's own threads.
  void Reset();

  // IFtpTransferOwner, on the control dialogue's thread.
  bool OpenDataConnection(const FtpDataTarget& target, int64_t offset) override;
  void OnTransferEnd(FtpTransferEnd end) override;

 private:
  enum class LoopEnd { kComplete, kStopped, kFailed };

  void Receive(int dataFd, int fileFd, _TRANSFER_DESC desc);
  LoopEnd ReceiveLoop(int dataFd, int fileFd, _TRANSFER_DESC& desc, int64_t& runBytes, uint32_t start);
  LoopEnd AwaitFinalReply();
  void ReportFinished();
  void ReportFailed();
  bool TakeReport();

  CFtpInterface* const owner_;
  const FtpDownloadOptions options_;
  platform::PollableStop stop_;
  platform::PollableStop abort_;      // the control dialogue failed while the data thread runs
  platform::PollableStop confirmed_;  // the server confirmed the transfer while the data thread runs
  std::atomic<bool> reported_{false};
  std::atomic<uint32_t> dialogue_{0};  // the control session of the current transfer

  std::mutex mutex_;  // desc_ and receiver_
  _TRANSFER_DESC desc_;
  std::thread receiver_;
  bool receiving_ = false;  // the control thread's own: a data thread was started for this transfer

  std::unique_ptr<CBoostFtpDownload> ftp_;
};

// The transfer's progress speed: (bytes / elapsed ms) * 1024, the bytes themselves
// when no time has passed, kept within an int.
int32_t FtpProgressSpeed(int64_t runBytes, uint32_t elapsedMs);
