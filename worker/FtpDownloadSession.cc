#include "worker/FtpDownloadSession.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <vector>

#include "foundation/ftp/TransferConnInfo.h"
#include "platform/TickCount.h"

namespace {

// How long Reset waits for the control thread to finish what it is doing; its own
// steps are bounded (a data connect tries twice with a time limit).
constexpr uint32_t kFenceTimeoutMs = 15000;

bool WriteAll(int fd, const char* bytes, size_t length, int64_t offset) {
  while (length > 0) {
    const ssize_t written = pwrite(fd, bytes, length, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<size_t>(written);
    offset += written;
  }
  return true;
}

}  // namespace

int32_t FtpProgressSpeed(int64_t runBytes, uint32_t elapsedMs) {
  const int64_t speed = elapsedMs == 0 ? runBytes : (runBytes / elapsedMs) * 1024;
  return static_cast<int32_t>(std::min<int64_t>(speed, INT32_MAX));
}

FtpDownloadSession::FtpDownloadSession(CFtpInterface* owner, FtpDownloadOptions options)
    : owner_(owner),
      options_(options),
      ftp_(std::make_unique<CBoostFtpDownload>(this, options.controlConnectTimeout)) {}

FtpDownloadSession::~FtpDownloadSession() {
  Reset();
  ftp_.reset();
}

void FtpDownloadSession::Start(const _TRANSFER_DESC& desc) {
  if (stop_.IsSet()) return;
  reported_ = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    desc_ = desc;
    receiving_ = false;
  }
  if (desc.sentCounter == desc.fileSize) {
    ReportFinished();
    return;
  }
  if (desc.sentCounter > desc.fileSize || desc.sentCounter < 0) {
    // Longer than the file: not a part of it, and not ours to cut.
    ReportFailed();
    return;
  }
  const _FTP_CONN_INFO info = MakeFtpConnInfo(desc, "temp_");  // a download never sends the temporary name
  ftp_->SetResumeOffset(desc.sentCounter);
  // Refused when a name holds CR, LF or NUL: nothing is sent.
  if (!ftp_->Connect(info)) ReportFailed();
}

void FtpDownloadSession::Stop() {
  stop_.Set();
  ftp_->Quit();
}

void FtpDownloadSession::Reset() {
  stop_.Set();
  ftp_->Quit();
  // Owner calls already decided for the ended dialogue finish before this returns;
  // with the stop set they start no data thread and report nothing.
  ftp_->Fence(kFenceTimeoutMs);
  std::thread receiver;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    receiver = std::move(receiver_);
  }
  if (receiver.joinable()) receiver.join();
  stop_.Clear();
  abort_.Clear();
}

bool FtpDownloadSession::OpenDataConnection(const FtpDataTarget& target, int64_t offset) {
  // Session 0: the dialogue was ended (a stop) after it sent RETR.
  if (stop_.IsSet() || ftp_->SessionId() == 0) return false;
  _TRANSFER_DESC desc;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (receiving_) return false;  // one data connection per transfer
    desc = desc_;
  }
  if (offset != desc.sentCounter) {
    ReportFailed();
    return false;
  }
  desc.position = offset;
  const int dataFd = ConnectDataSocket(target, options_.data);
  if (dataFd < 0) {
    ReportFailed();
    return false;
  }
  const int fileFd = open(desc.localPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fileFd < 0) {
    close(dataFd);
    ReportFailed();
    return false;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  if (receiver_.joinable()) receiver_.join();  // an earlier transfer's, already ended
  try {
    receiver_ = std::thread(&FtpDownloadSession::Receive, this, dataFd, fileFd, desc);
  } catch (const std::system_error&) {
    close(dataFd);
    close(fileFd);
    ReportFailed();
    return false;
  }
  receiving_ = true;
  return true;
}

void FtpDownloadSession::OnTransferEnd(FtpTransferEnd end) {
  // A dialogue's end arrives after it let go of its session; a live session means
  // a newer dialogue runs and this end is an old one's.
  if (ftp_->SessionId() != 0) return;
  bool receiving = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    receiving = receiving_;
  }
  if (receiving) {
    abort_.Set();  // the data thread stops and reports
    return;
  }
  if (end == FtpTransferEnd::kDone) {
    ReportFinished();
  } else {
    ReportFailed();
  }
}

void FtpDownloadSession::Receive(int dataFd, int fileFd, _TRANSFER_DESC desc) {
  const uint32_t start = platform::TickCount();
  int64_t runBytes = 0;
  LoopEnd end = ReceiveLoop(dataFd, fileFd, desc, runBytes, start);
  close(dataFd);
  if (close(fileFd) != 0 && end == LoopEnd::kComplete) end = LoopEnd::kFailed;
  ftp_->Quit();
  if (end == LoopEnd::kStopped || stop_.IsSet()) return;
  if (end == LoopEnd::kComplete) {
    owner_->OnProgress(runBytes, desc.sentCounter, FtpProgressSpeed(runBytes, platform::TickCount() - start));
    ReportFinished();
  } else {
    ReportFailed();
  }
}

FtpDownloadSession::LoopEnd FtpDownloadSession::ReceiveLoop(int dataFd, int fileFd, _TRANSFER_DESC& desc,
                                                            int64_t& runBytes, uint32_t start) {
  std::vector<char> buffer(options_.readBytes);
  uint32_t lastReport = start;
  for (;;) {
    if (stop_.IsSet()) return LoopEnd::kStopped;
    if (abort_.IsSet()) return LoopEnd::kFailed;
    const ssize_t got = recv(dataFd, buffer.data(), buffer.size(), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return LoopEnd::kFailed;
      pollfd waits[3] = {{dataFd, POLLIN, 0}, {stop_.Fd(), POLLIN, 0}, {abort_.Fd(), POLLIN, 0}};
      const int ready = poll(waits, 3, static_cast<int>(options_.idleTimeoutMs));
      if (ready < 0 && errno != EINTR) return LoopEnd::kFailed;
      if (ready == 0) {
        // Silence after the last byte is as good as the end of data; before it, a stall.
        return desc.sentCounter == desc.fileSize ? LoopEnd::kComplete : LoopEnd::kFailed;
      }
      continue;
    }
    if (got == 0) return desc.sentCounter == desc.fileSize ? LoopEnd::kComplete : LoopEnd::kFailed;
    // More than the file has: the server's file is not the one asked for. Nothing
    // of it is written, so a later attempt cannot take the file for complete.
    if (got > desc.fileSize - desc.sentCounter) return LoopEnd::kFailed;
    if (!WriteAll(fileFd, buffer.data(), static_cast<size_t>(got), desc.sentCounter)) return LoopEnd::kFailed;
    desc.sentCounter += got;
    runBytes += got;
    const uint32_t now = platform::TickCount();
    if (platform::TickDiff(now, lastReport) >= static_cast<int32_t>(options_.progressIntervalMs)) {
      lastReport = now;
      owner_->OnProgress(runBytes, desc.sentCounter, FtpProgressSpeed(runBytes, now - start));
    }
  }
}

void FtpDownloadSession::ReportFinished() {
  if (TakeReport()) owner_->OnFinished();
}

void FtpDownloadSession::ReportFailed() {
  if (TakeReport()) owner_->OnFailed();
}

bool FtpDownloadSession::TakeReport() {
  if (stop_.IsSet()) return false;  // a stopped transfer reports nothing
  return !reported_.exchange(true);
}
