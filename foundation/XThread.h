// Threads of the client foundation: a thread object that runs a handler's body,
// and the base of objects that own one kernel handle.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/AutoResetEvent.h"

// Base of an object that owns one descriptor; closes it when deleted.
class CXKernelObject {
 public:
  explicit CXKernelObject(int handle = -1) : handle_(handle) {}
  CXKernelObject(const CXKernelObject&) = delete;
  CXKernelObject& operator=(const CXKernelObject&) = delete;
  virtual ~CXKernelObject();

  int Handle() const { return handle_; }

 protected:
  int handle_;
};

// Interface of a thread body; the result is the thread's exit code.
class CXThreadHandler {
 public:
  virtual ~CXThreadHandler() = default;
  virtual uint32_t Run() = 0;
};

// One running thread. Deleting it neither waits for nor ends the thread: an owner
// that frees what the thread uses calls WaitForEnd() first.
class CXThread : public CXKernelObject {
 public:
  // Starts a thread that runs handler->Run(). Null when the thread cannot start.
  static std::unique_ptr<CXThread> Start(CXThreadHandler* handler);
  // Starts a thread that runs `body`; for owners that start their thread while
  // still being constructed, so the start does not dispatch through a half-built object.
  static std::unique_ptr<CXThread> Start(std::function<uint32_t()> body);

  ~CXThread() override;

  // Blocks until the body has returned. Safe to call more than once.
  void WaitForEnd();
  // Waits up to timeoutMs for the body to return; true when it has.
  bool WaitForEnd(uint32_t timeoutMs);
  // Like WaitForEnd, but the calling thread keeps handling the messages sent to its
  // own windows while it waits, so a thread that is blocked in a send to one of them
  // can finish. timeoutMs of kInfinite waits without a bound. True when it has ended.
  bool WaitForEndHandlingMessages(uint32_t timeoutMs = platform::AutoResetEvent::kInfinite);

  bool HasEnded() const { return state_->ended.load(std::memory_order_acquire); }
  uint32_t ExitCode() const { return state_->exitCode.load(std::memory_order_acquire); }
  int Running() const { return running_; }
  uint64_t ThreadId() const { return state_->threadId.load(std::memory_order_acquire); }
  CXThreadHandler* Handler() const { return handler_; }

 private:
  // What the thread itself writes; shared so that a thread left running after its
  // CXThread was deleted never touches freed memory.
  struct State {
    State();
    ~State();
    std::atomic<uint64_t> threadId{0};
    std::atomic<bool> ended{false};
    std::atomic<uint32_t> exitCode{0};
    platform::AutoResetEvent endedEvent;
    int endedFd;  // eventfd, readable for good once the body has returned; -1 if none
  };

  CXThread() : state_(std::make_shared<State>()) {}
  static void ThreadProc(const std::shared_ptr<State>& state, const std::function<uint32_t()>& body);

  int running_ = 0;
  CXThreadHandler* handler_ = nullptr;
  std::shared_ptr<State> state_;
  std::thread thread_;
};
