// The control connection of an FTP upload with resume: it logs in, learns from
// SIZE how much of the temporary remote file the server already holds, enters
// passive mode, asks the server to resume there, has its owner move the bytes over
// a data connection of the owner's own and, when the owner asks, renames the
// temporary file to its final name.
//
// Replies are assembled from the connection's bytes and handled one at a time on
// the client's event thread, each matched to the command it answers (commands go
// out back to back; only RNFR, which the owner may ask for while STOR's replies are
// still on their way, waits for STOR's final reply). The owner learns the end of each dialogue once (FtpTransferOwner.h).
// A server that stops answering fails the dialogue: a reply awaited for the reply
// time-out, with no data moving on the owner's data connection meanwhile, is not
// coming. The reply and step handling are virtual so that a download dialogue can
// change the steps in which it differs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/ftp/BoostNetwork.h"
#include "foundation/EventHandler.h"
#include "foundation/ftp/FtpCommand.h"
#include "foundation/ftp/FtpReply.h"
#include "foundation/ftp/FtpTransferOwner.h"
#include "foundation/ftp/PasvReply.h"
#include "foundation/XLock.h"

// One dialogue's state; the owner fills host, port, account, names, file size.
struct _FTP_CONN_INFO {
  std::string host;
  int port = 21;
  std::string user;
  std::string password;
  std::string tempName;   // the remote name while the bytes are moved
  std::string finalName;  // the name it is renamed to at the end
  std::string pasvText;   // the address part of the last 227 reply
  int64_t fileSize = 0;   // the local file's size: a longer stored copy is not resumed
  int lastCommand = -1;   // index of the last command sent
  int64_t offset = 0;     // the resume offset
  // Sends the data connection to the 227 reply's address instead of the control
  // connection's peer (for servers behind address translation that need it).
  bool useReplyAddress = false;
};

class CBoostFTP : public CEventHandler {
 public:
  static constexpr std::chrono::milliseconds kDefaultReplyTimeout{30000};

  explicit CBoostFTP(IFtpTransferOwner* owner,
                     std::chrono::milliseconds connectTimeout = CBoostNetwork::kDefaultConnectTimeout,
                     std::chrono::milliseconds replyTimeout = kDefaultReplyTimeout);
  ~CBoostFTP() override;

  // Starts a dialogue with `info`, ending any earlier one without a report. False,
  // with nothing sent and nothing reported, when a name or the account holds CR,
  // LF or NUL, or the network cannot start a connection.
  bool Connect(const _FTP_CONN_INFO& info);

  // Sends verb + argument on the control connection. False when the command is
  // refused (FtpCommand.h) or no connection is up.
  bool SendCommand(int index, std::string_view argument);
  // After the owner's data transfer: RNFR with the temporary name. The client goes
  // on with RNTO and reports kDone on its 250.
  bool Rename();
  // The owner's stop: QUIT and close; the dialogue ends without a report.
  void Quit();
  // Closes the control connection without a report (the owner reports its own).
  void CloseControl();
  // The owner's data connection moved bytes. The reply to STOR or RETR comes only
  // after the last byte, so the owner calls this as its data moves, or a transfer
  // longer than the reply time-out fails. Any thread; cheap.
  void DataMoved();

  _FTP_CONN_INFO ConnInfo();
  uint32_t SessionId();
  CBoostNetwork& Network() { return *network_; }

 protected:
  // The "command" a greeting answers, and a reply that answers nothing sent.
  static constexpr int kGreeting = -1;
  static constexpr int kUnsolicited = -2;

  // Ends the network and the event thread; a derived class calls it first thing
  // in its destructor. Idempotent.
  void Shutdown();

  void OnEvent(int type, intptr_t p1, intptr_t p2) override;
  void OnDiscard(int type, intptr_t p1, intptr_t p2) override;

  // The dialogue, on the event thread with the dialogue lock held. `answered` is
  // the index of the command the reply answers, kGreeting or kUnsolicited.
  virtual void OnReply(const FtpReply& reply, int answered);
  virtual void OnLoggedIn();
  virtual void OnRestAccepted();
  virtual void Step(int answered, const FtpReply& reply);

  // Tools of the steps (lock held).
  // Sends a command of the dialogue; one that cannot go out fails the dialogue.
  bool Send(int index, std::string_view argument);
  void TakeResumeOffset(const FtpReply& reply);
  void EnterPassive(const FtpReply& reply);
  // Sends STOR or RETR with `name`; the owner opens the data connection next.
  void StartTransfer(int command, const std::string& name);
  // Reports kFailed and closes.
  void Fail();
  // QUIT, close, report kDone.
  void Finish();
  // Ends the dialogue with no report; QUIT first when `quit`.
  void EndWithoutReport(bool quit);
  _FTP_CONN_INFO& Record() { return record_; }

 private:
  class Alarm;
  using Clock = std::chrono::steady_clock;

  // A call to the owner decided under the lock and made after it is released.
  struct OwnerCall {
    enum Kind { kNone, kOpenData, kEnd } kind = kNone;
    FtpDataTarget target;
    int64_t offset = 0;
    uint32_t session = 0;
    FtpTransferEnd end = FtpTransferEnd::kFailed;
  };

  bool SendLocked(int index, std::string_view argument);
  void HandleReceived(uint32_t session, const char* text, size_t length);
  int TakeAnswered(int code);
  void CloseCurrent();
  void Deliver(const OwnerCall& call);
  // The reply clock: started when a reply becomes awaited, restarted by each reply.
  void StartReplyClock();
  void RestartReplyClockAfterReply();
  void CheckReplyClock();

  IFtpTransferOwner* const owner_;
  const std::chrono::milliseconds replyTimeout_;
  std::unique_ptr<CBoostNetwork> network_;
  std::unique_ptr<Alarm> alarm_;
  std::atomic<Clock::rep> dataMovedAt_{0};  // 0: no data moved in this dialogue

  CXLock lock_;  // guards everything below
  uint32_t session_ = 0;
  _FTP_CONN_INFO record_;
  bool ended_ = true;         // the current dialogue has ended (reported or asked by the owner)
  std::deque<int> awaiting_;  // commands without their final reply yet, oldest first
  bool renameWhenStored_ = false;  // the owner asked for the rename before STOR's reply
  CFtpReplyParser parser_;
  std::string peer_;  // the control connection's peer address
  FtpDataTarget target_;
  OwnerCall call_;
  Clock::time_point replyDue_ = Clock::time_point::max();  // max: no reply awaited
};
