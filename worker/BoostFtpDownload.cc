#include "worker/BoostFtpDownload.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// An event number of our own, far from the network's single-bit codes.
constexpr int kFenceEvent = 0x10000;

struct FenceState {
  std::mutex mutex;
  std::condition_variable passed;
  bool done = false;

  void Pass() {
    std::lock_guard<std::mutex> guard(mutex);
    done = true;
    passed.notify_all();
  }
};

// What travels in the event: the waiter may give up, so both hold the state.
using FenceHandle = std::shared_ptr<FenceState>;

void PassAndFree(intptr_t p2) {
  std::unique_ptr<FenceHandle> handle(reinterpret_cast<FenceHandle*>(p2));
  (*handle)->Pass();
}

}  // namespace

CBoostFtpDownload::CBoostFtpDownload(IFtpTransferOwner* owner, std::chrono::milliseconds connectTimeout,
                                     std::chrono::milliseconds replyTimeout)
    : CBoostFTP(owner, connectTimeout, replyTimeout) {}

CBoostFtpDownload::~CBoostFtpDownload() { Shutdown(); }

bool CBoostFtpDownload::Fence(uint32_t timeoutMs) {
  auto state = std::make_shared<FenceState>();
  auto* handle = new FenceHandle(state);
  if (!PostEvent(kFenceEvent, 0, reinterpret_cast<intptr_t>(handle))) {
    delete handle;
    return true;  // stopping: nothing more will be handled
  }
  std::unique_lock<std::mutex> lock(state->mutex);
  return state->passed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return state->done; });
}

void CBoostFtpDownload::OnEvent(int type, intptr_t p1, intptr_t p2) {
  if (type == kFenceEvent) {
    PassAndFree(p2);
    return;
  }
  CBoostFTP::OnEvent(type, p1, p2);
}

void CBoostFtpDownload::OnDiscard(int type, intptr_t p1, intptr_t p2) {
  if (type == kFenceEvent) {
    PassAndFree(p2);
    return;
  }
  CBoostFTP::OnDiscard(type, p1, p2);
}

void CBoostFtpDownload::OnReply(const FtpReply& reply, int answered) {
  // No SIZE is sent here: a 213 must not move the resume offset.
  if (reply.code == 213) {
    Step(answered, reply);
    return;
  }
  CBoostFTP::OnReply(reply, answered);
}

void CBoostFtpDownload::OnLoggedIn() {
  Record().offset = resumeOffset_.load();
  if (Send(kFtpType, "I")) Send(kFtpPasv, "");
}

void CBoostFtpDownload::OnRestAccepted() { StartTransfer(kFtpRetr, Record().finalName); }

void CBoostFtpDownload::Step(int answered, const FtpReply& reply) {
  // The server's word on the whole transfer; the owner weighs it with its byte count.
  if (answered == kFtpRetr && reply.code >= 200 && reply.code < 300) {
    Finish();
    return;
  }
  CBoostFTP::Step(answered, reply);
}
