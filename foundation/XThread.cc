/*
 * Runs a body on its own thread and reports its end three ways: an ended flag, an auto-reset event
 * and an eventfd, all kept in a State that the thread shares. Start builds the object and the
 * thread. ThreadProc stores the thread id, runs the body, then publishes the exit code before the
 * ended flag and the two signals. The wait methods block on the event or the eventfd and then
 * join; the destructor joins only a thread that has already ended.
 */
#include "foundation/XThread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <system_error>

#include "platform/messages/MessageLoop.h"

CXKernelObject::~CXKernelObject() {
  if (handle_ >= 0) {
    close(handle_);
    handle_ = -1;
  }
}

// If eventfd fails, endedFd is -1 and waits fall back to the event.
CXThread::State::State() : endedFd(eventfd(0, EFD_CLOEXEC)) {}

CXThread::State::~State() {
  if (endedFd >= 0) close(endedFd);
}

std::unique_ptr<CXThread> CXThread::Start(CXThreadHandler* handler) {
  // handler_ is set only after the thread has started, so the body calls Run through its own
  // captured pointer.
  auto thread = Start([handler] { return handler->Run(); });
  if (thread) thread->handler_ = handler;
  return thread;
}

std::unique_ptr<CXThread> CXThread::Start(std::function<uint32_t()> body) {
  std::unique_ptr<CXThread> self(new (std::nothrow) CXThread());
  if (!self) return nullptr;
  self->running_ = 1;
  try {
    // The lambda holds its own copy of the shared State, so the thread can still write it after
    // this CXThread is gone. When creation throws, self is freed with no joinable thread and null
    // is returned.
    self->thread_ = std::thread([state = self->state_, body = std::move(body)] { ThreadProc(state, body); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return self;
}

void CXThread::ThreadProc(const std::shared_ptr<State>& state, const std::function<uint32_t()>& body) {
  state->threadId.store(static_cast<uint64_t>(gettid()), std::memory_order_release);
  const uint32_t code = body();
  // The exit code is stored before the ended flag, so a reader that sees HasEnded() also sees
  // ExitCode().
  state->exitCode.store(code, std::memory_order_release);
  state->ended.store(true, std::memory_order_release);
  state->endedEvent.Set();
  if (state->endedFd >= 0) {
    const uint64_t one = 1;
    // Nothing here reads the counter back, so the eventfd stays readable from now on; a failed
    // write is ignored.
    [[maybe_unused]] const ssize_t n = write(state->endedFd, &one, sizeof one);
  }
}

CXThread::~CXThread() {
  if (!thread_.joinable()) return;
  // Joining only an ended thread keeps the destructor from blocking, and a thread never joins
  // itself.
  if (HasEnded() && thread_.get_id() != std::this_thread::get_id()) {
    thread_.join();
  } else {
    thread_.detach();  // a running thread is left running, as its owner asked
  }
}

void CXThread::WaitForEnd() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool CXThread::WaitForEnd(uint32_t timeoutMs) {
  // HasEnded is checked again after a timed-out wait, for a body that returned right at the
  // timeout.
  if (!HasEnded() && !state_->endedEvent.Wait(timeoutMs) && !HasEnded()) return false;
  WaitForEnd();
  return true;
}

bool CXThread::WaitForEndHandlingMessages(uint32_t timeoutMs) {
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) return false;  // itself
  if (!HasEnded()) {
    // Without an eventfd, the wait handles no messages.
    if (state_->endedFd < 0) return WaitForEnd(timeoutMs);
    if (!platform::WaitForFdHandlingSentMessages(state_->endedFd, timeoutMs) && !HasEnded()) return false;
  }
  WaitForEnd();
  return true;
}
