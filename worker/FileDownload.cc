/*
 * Carries out each job on a thread of its own: the path check, then the grid library, then an FTP
 * session resumed at the local file's size. The session reports back through the CFtpInterface
 * methods, which publish under recordMutex_.
 */
#include "worker/FileDownload.h"

#include <system_error>

#include "foundation/SystemHelpers.h"
#include "platform/Utf.h"
#include "worker/WorkerPaths.h"

CFileDownload::CFileDownload(GridLibrary& grid, StorageAccount account, FtpDownloadOptions ftpOptions)
    : grid_(grid), account_(std::move(account)), ftpOptions_(ftpOptions) {}

CFileDownload::~CFileDownload() { Shutdown(); }

void CFileDownload::StartJob(const _DOWNFILE_INFO_PARAM& record) {
  // Ended and joined first, so the old thread is gone before stop_ is cleared below and cannot run
  // on.
  EndPreviousJob();
  status_.PublishZero();
  DownloadJob job = JobFromRecord(record);
  stop_.Clear();
  // Only a usable (absolute) path gets its folder made; the job thread refuses the rest.
  if (!job.folder.empty() && HasUsableLocalPath(job)) CreateDirectoryTree(job.folder);
  try {
    thread_ = std::thread([this, job = std::move(job)] { DownloadThread(job); });
  } catch (const std::system_error&) {
    _WORKER_STATUS failed = EmptyStatus(WORKER_KIND_NONE);
    failed.state = WORKER_STATE_FAILED;
    status_.Publish(failed);
  }
}

void CFileDownload::Stop() {
  stop_.Set();
  // Under the lock, so the session cannot be made between the stop being set and this check.
  std::lock_guard<std::mutex> guard(sessionMutex_);
  if (session_) session_->Stop();
}

void CFileDownload::Shutdown() {
  EndPreviousJob();
  std::lock_guard<std::mutex> guard(sessionMutex_);
  session_.reset();
}

void CFileDownload::EndPreviousJob() {
  Stop();
  if (thread_.joinable()) thread_.join();
  // The job's thread has ended, so nobody else touches the session now.
  if (session_) session_->Reset();
}

void CFileDownload::DownloadThread(const DownloadJob& job) {
  if (!HasUsableLocalPath(job)) {
    _WORKER_STATUS failed = EmptyStatus(WORKER_KIND_NONE);
    failed.state = WORKER_STATE_FAILED;
    status_.Publish(failed);
    return;
  }
  // Any outcome but kUseFtp ends the job here.
  if (DownloadByLibrary(grid_, job, stop_, status_) != GridOutcome::kUseFtp) return;
  // The local file's size is the resume offset: 4096 bytes on disk asks the server for the rest
  // from 4096.
  DownloadByFtp(job, GetLocalFileSize(job.localPath));
}

void CFileDownload::DownloadByFtp(const DownloadJob& job, int64_t offset) {
  {
    std::lock_guard<std::mutex> guard(recordMutex_);
    // A fresh record, so no counts of an earlier FTP job show in this one's states.
    ftpRecord_ = EmptyStatus(WORKER_KIND_FTP);
  }
  _TRANSFER_DESC desc;
  desc.fileNo = job.fileNo;
  desc.localPath = job.localPath;
  desc.remoteName = platform::Utf16ToUtf8(job.storagePath);
  desc.serverAddress = job.serverAddress;
  desc.user = account_.user;
  desc.password = account_.password;
  desc.port = job.port;
  desc.fileSize = job.fileSize;
  desc.position = offset;
  desc.sentCounter = offset;

  // Under the lock, so that a stop either comes first (and nothing starts) or
  // finds the session and stops it.
  std::lock_guard<std::mutex> guard(sessionMutex_);
  if (stop_.IsSet()) return;
  if (!session_) session_ = std::make_unique<FtpDownloadSession>(this, ftpOptions_);
  session_->Start(desc);
  desc.Release();
}

void CFileDownload::OnProgress(int64_t runBytes, int64_t fileBytes, int32_t speed) {
  std::lock_guard<std::mutex> guard(recordMutex_);
  ftpRecord_.state = WORKER_STATE_PROGRESS;
  ftpRecord_.runBytes = runBytes;
  ftpRecord_.fileBytes = fileBytes;
  ftpRecord_.speed = speed;
  status_.Publish(ftpRecord_);
}

void CFileDownload::OnError(int64_t value) {
  std::lock_guard<std::mutex> guard(recordMutex_);
  ftpRecord_.state = WORKER_STATE_ERROR;
  // An error carries its value in the runBytes field.
  ftpRecord_.runBytes = value;
  status_.Publish(ftpRecord_);
}

void CFileDownload::OnFinished() { PublishFtpState(WORKER_STATE_DONE); }

void CFileDownload::OnFailed() { PublishFtpState(WORKER_STATE_FAILED); }

void CFileDownload::PublishFtpState(int32_t state) {
  std::lock_guard<std::mutex> guard(recordMutex_);
  ftpRecord_.state = state;
  status_.Publish(ftpRecord_);
}
