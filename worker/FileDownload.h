// Runs the worker's download jobs, one at a time, each on a thread of its own: the
// grid library first, FTP with resume when the library cannot serve the file, every
// state published to the status memory. Before a job starts, whatever the previous
// one left running is stopped and joined, so an old transfer can never write into
// the new job's status or file.
#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "foundation/ftp/StorageAccount.h"
#include "foundation/WorkerProtocol.h"
#include "worker/DownloadJob.h"
#include "worker/FtpDownloadSession.h"
#include "worker/FtpInterface.h"
#include "worker/GridDownload.h"
#include "worker/GridLibrary.h"
#include "worker/StatusPublisher.h"
#include "platform/PollableStop.h"

class CFileDownload : public CFtpInterface {
 public:
  CFileDownload(GridLibrary& grid, StorageAccount account, FtpDownloadOptions ftpOptions = {});
  ~CFileDownload() override;
  CFileDownload(const CFileDownload&) = delete;
  CFileDownload& operator=(const CFileDownload&) = delete;

  // Where states are published; null drops them.
  void SetStatusMemory(StatusMemory* memory) { status_.SetMemory(memory); }

  // Ends the previous job, zeroes the status, makes the target's folder and starts
  // the job's thread. On the window's thread.
  void StartJob(const _DOWNFILE_INFO_PARAM& record);

  // The client's stop: the running job ends without a further state. Does not wait.
  void Stop();

  // Stops and joins everything; idempotent. Before the status memory goes.
  void Shutdown();

  // CFtpInterface: the FTP session's reports, published with kind FTP.
  void OnProgress(int64_t runBytes, int64_t fileBytes, int32_t speed) override;
  void OnError(int64_t value) override;
  void OnFinished() override;
  void OnFailed() override;

 private:
  void EndPreviousJob();
  void DownloadThread(const DownloadJob& job);
  void DownloadByFtp(const DownloadJob& job, int64_t offset);
  void PublishFtpState(int32_t state);

  GridLibrary& grid_;
  const StorageAccount account_;
  const FtpDownloadOptions ftpOptions_;
  StatusPublisher status_;
  platform::PollableStop stop_;
  std::thread thread_;

  // Guards the session pointer between the job's thread, which makes the session,
  // and a stop arriving on the window's thread.
  std::mutex sessionMutex_;
  std::unique_ptr<FtpDownloadSession> session_;

  std::mutex recordMutex_;
  _WORKER_STATUS ftpRecord_ = EmptyStatus(WORKER_KIND_FTP);
};
