#include "foundation/ftp/BoostFTP.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "foundation/QueueBuf.h"

namespace {

// An event number of our own, far from the network's single-bit codes: time to
// look at the reply clock.
constexpr int kReplyClockEvent = 0x20000;

}  // namespace

// Posts kReplyClockEvent to the client at the earliest time asked for. It decides
// nothing: the client looks on its own thread at what is due, and asks again.
class CBoostFTP::Alarm {
 public:
  explicit Alarm(CEventHandler& sink) : sink_(sink), thread_([this] { Run(); }) {}
  ~Alarm() { Stop(); }

  // Asks for a post at `when`; nothing once stopped.
  void At(Clock::time_point when) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (stopping_ || when >= next_) return;
      next_ = when;
    }
    changed_.notify_all();
  }

  // Ends the thread; idempotent. The client's event thread may still call At()
  // afterwards, which then does nothing.
  void Stop() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      if (next_ == Clock::time_point::max()) {
        changed_.wait(lock);
      } else if (Clock::now() < next_) {
        changed_.wait_until(lock, next_);
      } else {
        next_ = Clock::time_point::max();
        lock.unlock();
        sink_.PostEvent(kReplyClockEvent, 0, 0);
        lock.lock();
      }
    }
  }

  CEventHandler& sink_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Clock::time_point next_ = Clock::time_point::max();
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest is in place
};

CBoostFTP::CBoostFTP(IFtpTransferOwner* owner, std::chrono::milliseconds connectTimeout,
                     std::chrono::milliseconds replyTimeout)
    : owner_(owner),
      replyTimeout_(replyTimeout),
      network_(std::make_unique<CBoostNetwork>(connectTimeout)),
      alarm_(std::make_unique<Alarm>(*this)) {
  network_->AddWorkerThread(0, this);
}

CBoostFTP::~CBoostFTP() { Shutdown(); }

void CBoostFTP::Shutdown() {
  network_->Stop();  // no more events after this
  alarm_->Stop();    // nor from the reply clock
  Stop();            // queued events go through OnDiscard, which frees their blocks
}

bool CBoostFTP::Connect(const _FTP_CONN_INFO& info) {
  for (const std::string* text : {&info.user, &info.password, &info.tempName, &info.finalName}) {
    if (!IsSafeFtpArgument(*text)) return false;
  }
  std::lock_guard<CXLock> guard(lock_);
  EndWithoutReport(false);
  call_ = {};
  record_ = info;
  record_.pasvText.clear();
  record_.lastCommand = -1;
  record_.offset = 0;
  awaiting_.assign(1, kGreeting);
  renameWhenStored_ = false;
  parser_.Reset();
  peer_.clear();
  target_ = {};
  dataMovedAt_ = 0;
  // The lock is held across Connect so that an immediate failure's CLOSE event
  // finds the new session id already in place.
  const uint32_t id = network_->Connect(record_.host, record_.port);
  if (id == 0) return false;
  session_ = id;
  ended_ = false;
  StartReplyClock();  // for the greeting
  return true;
}

bool CBoostFTP::SendCommand(int index, std::string_view argument) {
  std::lock_guard<CXLock> guard(lock_);
  return SendLocked(index, argument);
}

bool CBoostFTP::SendLocked(int index, std::string_view argument) {
  const auto line = BuildFtpCommand(index, argument);
  if (!line || session_ == 0) return false;
  record_.lastCommand = index;
  if (!network_->Send(session_, line->data(), static_cast<int>(line->size()))) return false;
  // With replies already awaited, the clock keeps running for the oldest of them.
  if (awaiting_.empty()) StartReplyClock();
  awaiting_.push_back(index);
  return true;
}

bool CBoostFTP::Rename() {
  std::lock_guard<CXLock> guard(lock_);
  // Some servers read the next command while they still take in the data and
  // would answer RNFR before STOR, of a file not yet whole: RNFR waits for STOR's
  // final reply.
  if (std::find(awaiting_.begin(), awaiting_.end(), kFtpStor) != awaiting_.end()) {
    renameWhenStored_ = true;
    return session_ != 0;
  }
  return SendLocked(kFtpRnfr, record_.tempName);
}

void CBoostFTP::Quit() {
  std::lock_guard<CXLock> guard(lock_);
  EndWithoutReport(true);
}

void CBoostFTP::CloseControl() {
  std::lock_guard<CXLock> guard(lock_);
  EndWithoutReport(false);
}

void CBoostFTP::DataMoved() { dataMovedAt_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }

_FTP_CONN_INFO CBoostFTP::ConnInfo() {
  std::lock_guard<CXLock> guard(lock_);
  return record_;
}

uint32_t CBoostFTP::SessionId() {
  std::lock_guard<CXLock> guard(lock_);
  return session_;
}

void CBoostFTP::OnEvent(int type, intptr_t p1, intptr_t p2) {
  const auto session = static_cast<uint32_t>(p1);
  switch (type) {
    case kReplyClockEvent:
      CheckReplyClock();
      return;
    case NET_EVENT_RECV: {
      auto* raw = reinterpret_cast<_RECV_BLOCK*>(p2);
      if (!_RECV_BLOCK::IsPooled(raw)) return;
      std::unique_ptr<_RECV_BLOCK> block(raw);
      HandleReceived(session, block->text, static_cast<size_t>(block->length));
      return;
    }
    case NET_EVENT_CONNECT: {
      std::lock_guard<CXLock> guard(lock_);
      if (session == session_) peer_ = network_->PeerAddress(session);
      return;
    }
    case NET_EVENT_CLOSE: {
      OwnerCall call;
      {
        std::lock_guard<CXLock> guard(lock_);
        if (session == 0 || session != session_) return;  // one we closed ourselves, or an old one
        session_ = 0;
        if (!ended_) {
          // A failed connect, the connect time-out, or a drop nobody asked for.
          ended_ = true;
          call.kind = OwnerCall::kEnd;
          call.end = FtpTransferEnd::kFailed;
        }
      }
      Deliver(call);
      return;
    }
    default:
      return;
  }
}

void CBoostFTP::OnDiscard(int type, intptr_t, intptr_t p2) {
  if (type == NET_EVENT_RECV) delete reinterpret_cast<_RECV_BLOCK*>(p2);
}

void CBoostFTP::HandleReceived(uint32_t session, const char* text, size_t length) {
  const char* next = text;
  const char* const end = text + length;
  for (;;) {
    OwnerCall call;
    {
      std::lock_guard<CXLock> guard(lock_);
      if (session == 0 || session != session_ || ended_) return;
      FtpReply reply;
      const auto [result, rest] = parser_.Parse(reply, next, end);
      next = rest;
      if (result == CFtpReplyParser::Result::indeterminate) return;
      if (result == CFtpReplyParser::Result::bad) {
        Fail();
      } else {
        OnReply(reply, TakeAnswered(reply.code));
        RestartReplyClockAfterReply();
      }
      call = std::exchange(call_, {});
    }
    Deliver(call);
  }
}

int CBoostFTP::TakeAnswered(int code) {
  if (awaiting_.empty()) return kUnsolicited;
  const int command = awaiting_.front();
  if (code >= 200) awaiting_.pop_front();  // 1xx replies are preliminary
  return command;
}

void CBoostFTP::StartReplyClock() {
  replyDue_ = Clock::now() + replyTimeout_;
  alarm_->At(replyDue_);
}

void CBoostFTP::RestartReplyClockAfterReply() {
  if (ended_ || awaiting_.empty()) {
    replyDue_ = Clock::time_point::max();
  } else {
    StartReplyClock();
  }
}

void CBoostFTP::CheckReplyClock() {
  OwnerCall call;
  {
    std::lock_guard<CXLock> guard(lock_);
    if (ended_ || session_ == 0 || awaiting_.empty() || replyDue_ == Clock::time_point::max()) return;
    Clock::time_point due = replyDue_;
    if (const Clock::rep moved = dataMovedAt_.load(std::memory_order_relaxed); moved != 0) {
      due = std::max(due, Clock::time_point(Clock::duration(moved)) + replyTimeout_);
    }
    if (Clock::now() < due) {
      alarm_->At(due);
      return;
    }
    Fail();
    call = std::exchange(call_, {});
  }
  Deliver(call);
}

void CBoostFTP::Deliver(const OwnerCall& call) {
  if (!owner_) return;
  switch (call.kind) {
    case OwnerCall::kOpenData:
      if (!owner_->OpenDataConnection(call.target, call.offset)) {
        std::lock_guard<CXLock> guard(lock_);
        if (session_ == call.session) EndWithoutReport(false);
      }
      return;
    case OwnerCall::kEnd:
      owner_->OnTransferEnd(call.end);
      return;
    case OwnerCall::kNone:
      return;
  }
}

void CBoostFTP::OnReply(const FtpReply& reply, int answered) {
  // A preliminary reply (150 to STOR) needs nothing: the owner opened the data
  // connection as soon as the command went out.
  if (reply.code < 200) return;
  switch (reply.code) {
    case 220:
      Send(kFtpUser, record_.user);
      return;
    case 331:
      Send(kFtpPass, record_.password);
      return;
    case 230:
      OnLoggedIn();
      return;
    case 213:
      TakeResumeOffset(reply);
      if (Send(kFtpType, "I")) Send(kFtpPasv, "");
      return;
    case 227:
      EnterPassive(reply);
      return;
    case 530:
      Fail();
      return;
    case 200:
      if (std::string_view(reply.line).substr(std::min<size_t>(4, reply.line.size())).starts_with("NOOP")) return;
      break;
    default:
      break;
  }
  Step(answered, reply);
}

void CBoostFTP::OnLoggedIn() { Send(kFtpSize, record_.tempName); }

void CBoostFTP::OnRestAccepted() { StartTransfer(kFtpStor, record_.tempName); }

void CBoostFTP::Step(int answered, const FtpReply& reply) {
  const int code = reply.code;
  switch (answered) {
    case kFtpSize:  // anything but 213: no copy to resume
      record_.offset = 0;
      if (Send(kFtpType, "I")) Send(kFtpPasv, "");
      return;
    case kFtpRest:
      if (code == 350) {
        OnRestAccepted();
      } else {
        Fail();
      }
      return;
    case kFtpStor:
      // 226 (or 250): stored, the owner asks for the rename (or asked already).
      // A refusal fails.
      if (code >= 300) {
        Fail();
      } else if (std::exchange(renameWhenStored_, false)) {
        Send(kFtpRnfr, record_.tempName);
      }
      return;
    case kFtpRnfr:
      if (code == 350) {
        Send(kFtpRnto, record_.finalName);
      } else {
        Fail();
      }
      return;
    case kFtpRnto:
      if (code == 250) {
        Finish();
      } else {
        Fail();
      }
      return;
    case kFtpQuit:
    case kFtpNoop:
    case kUnsolicited:
      return;
    default:
      // A refused greeting, USER, PASS, TYPE or PASV would otherwise stall the
      // dialogue until the server's idle time-out (and a transfer left in ASCII
      // mode could alter the bytes).
      if (code >= 400) Fail();
      return;
  }
}

bool CBoostFTP::Send(int index, std::string_view argument) {
  if (SendLocked(index, argument)) return true;
  Fail();
  return false;
}

void CBoostFTP::TakeResumeOffset(const FtpReply& reply) {
  int64_t offset = 0;
  if (reply.line.size() > 4) {
    const char* first = reply.line.data() + 4;
    const auto [end, error] = std::from_chars(first, reply.line.data() + reply.line.size(), offset);
    if (error != std::errc() || offset < 0) offset = 0;
  }
  // A stored copy longer than the local file is not a prefix of it: start over.
  if (offset > record_.fileSize) offset = 0;
  record_.offset = offset;
}

void CBoostFTP::EnterPassive(const FtpReply& reply) {
  const auto text = PasvTextOf(reply.line);
  if (!text) {
    Fail();
    return;
  }
  record_.pasvText = std::string(*text);
  const auto pasv = ParsePasvText(*text);
  if (!pasv) {
    Fail();
    return;
  }
  target_ = ChooseDataTarget(*pasv, peer_, record_.useReplyAddress);
  if (target_.address.empty()) {
    Fail();
    return;
  }
  Send(kFtpRest, std::to_string(record_.offset));
}

void CBoostFTP::StartTransfer(int command, const std::string& name) {
  if (!Send(command, name)) return;
  call_.kind = OwnerCall::kOpenData;
  call_.target = target_;
  call_.offset = record_.offset;
  call_.session = session_;
}

void CBoostFTP::Fail() {
  if (ended_) return;
  ended_ = true;
  CloseCurrent();
  call_ = {};
  call_.kind = OwnerCall::kEnd;
  call_.end = FtpTransferEnd::kFailed;
}

void CBoostFTP::Finish() {
  if (ended_) return;
  ended_ = true;
  SendLocked(kFtpQuit, "");
  CloseCurrent();
  call_ = {};
  call_.kind = OwnerCall::kEnd;
  call_.end = FtpTransferEnd::kDone;
}

void CBoostFTP::EndWithoutReport(bool quit) {
  ended_ = true;
  if (quit) SendLocked(kFtpQuit, "");
  CloseCurrent();
}

void CBoostFTP::CloseCurrent() {
  if (session_ == 0) return;
  network_->CloseSession(session_);
  session_ = 0;  // its CLOSE event and any late bytes are now ignored
}
