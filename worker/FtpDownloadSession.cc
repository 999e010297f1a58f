#include "worker/FtpDownloadSession.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

int OpenTarget(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644); }

// A complete file must be there, also one of no bytes that was never made.
bool MakeSureTargetExists(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return true;
  const int fd = OpenTarget(path);
  return fd >= 0 && close(fd) == 0;
}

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
      ftp_(std::make_unique<CBoostFtpDownload>(this, options.controlConnectTimeout, options.controlReplyTimeout)) {}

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
    if (MakeSureTargetExists(desc.localPath)) {
      ReportFinished();
    } else {
      ReportFailed();
    }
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
  confirmed_.Clear();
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
  const int fileFd = OpenTarget(desc.localPath);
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
    // The data thread weighs the server's word with its byte count, and reports.
    if (end == FtpTransferEnd::kDone) {
      confirmed_.Set();
    } else {
      abort_.Set();
    }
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
  if (end == LoopEnd::kComplete) end = AwaitFinalReply();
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
    ftp_->DataMoved();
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

FtpDownloadSession::LoopEnd FtpDownloadSession::AwaitFinalReply() {
  // Every byte is in. The server may still refuse the transfer (a 426 after a
  // reset, say); confirmation or silence within the time counts as done.
  const uint32_t start = platform::TickCount();
  const auto limit = static_cast<int32_t>(options_.finalReplyTimeoutMs);
  for (;;) {
    if (stop_.IsSet()) return LoopEnd::kStopped;
    if (abort_.IsSet()) return LoopEnd::kFailed;
    if (confirmed_.IsSet()) return LoopEnd::kComplete;
    const int32_t left = limit - platform::TickDiff(platform::TickCount(), start);
    if (left <= 0) return LoopEnd::kComplete;
    pollfd waits[3] = {{stop_.Fd(), POLLIN, 0}, {abort_.Fd(), POLLIN, 0}, {confirmed_.Fd(), POLLIN, 0}};
    if (poll(waits, 3, left) < 0 && errno != EINTR) return LoopEnd::kFailed;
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
