// The control dialogue of a download: after the login it sets binary mode and
// passive mode, asks to resume at the local file's size, and sends RETR; its owner
// opens the data connection right after RETR goes out. RETR's final reply ends the
// dialogue: 2xx as done (QUIT follows), 400 or more as failed, as does any other
// refusal of 400 or more. Fence() lets the owner wait until every report of an
// ended dialogue has been delivered, before it starts the next one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "foundation/ftp/BoostFTP.h"

class CBoostFtpDownload : public CBoostFTP {
 public:
  explicit CBoostFtpDownload(IFtpTransferOwner* owner,
                             std::chrono::milliseconds connectTimeout = CBoostNetwork::kDefaultConnectTimeout,
                             std::chrono::milliseconds replyTimeout = kDefaultReplyTimeout);
  ~CBoostFtpDownload() override;

  // The offset REST asks for; set before Connect.
  void SetResumeOffset(int64_t offset) { resumeOffset_ = offset; }

  // Waits up to timeoutMs until the events queued before the call, and the owner
  // calls they make, have been handled. False on time-out.
  bool Fence(uint32_t timeoutMs);

 protected:
  void OnEvent(int type, intptr_t p1, intptr_t p2) override;
  void OnDiscard(int type, intptr_t p1, intptr_t p2) override;
  void OnReply(const FtpReply& reply, int answered) override;
  void OnLoggedIn() override;
  void OnRestAccepted() override;
  void Step(int answered, const FtpReply& reply) override;

 private:
  std::atomic<int64_t> resumeOffset_{0};
};
