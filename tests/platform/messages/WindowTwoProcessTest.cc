// Two real processes talking through windows: this test owns a window and starts
// window_peer with its handle; the peer says hello by copy data and answers.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "platform/messages/MessageLoop.h"
#include "platform/processes/Process.h"
#include "platform/storage/SharedMemory.h"
#include "platform/TickCount.h"
#include "platform/messages/Window.h"
#include "tests/platform/messages/WindowPeerProtocol.h"
#include "tests/platform/messages/WindowTestSupport.h"

namespace {

using namespace window_test;
using namespace window_peer;
using namespace platform;
using Clock = std::chrono::steady_clock;

class WindowTwoProcessTest : public RuntimeFolderTest {
 protected:
  void SetUp() override {
    // Longer than a socket address holds: windows are reached through the folder's
    // descriptor, not its path.
    setenv("VELLICORE_RUNTIME_DIR", (Root() + "/" + std::string(100, 'r') + "/run").c_str(), 1);
    self_ = CreateWindow("", [this](const Message& m) { return OnMessage(m); });
    ASSERT_GT(self_, 0);
  }
  void TearDown() override {
    if (peerPid_ > 0) {
      kill(peerPid_, SIGKILL);
      WaitForProcessEnd(peerPid_, 5000);
    }
    DestroyWindow(self_);
  }

  // Starts the peer and serves this thread's window until the peer's hello is handled.
  void StartPeer() {
    std::string error;
    peerPid_ = StartProcess({VELLICORE_WINDOW_PEER, std::to_string(self_)}, &error);
    ASSERT_GT(peerPid_, 0) << error;
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!helloHandled_ && Clock::now() < end) {
      pollfd ready{MessageFd(), POLLIN, 0};
      poll(&ready, 1, 20);
      HandleDueMessages();
    }
    ASSERT_TRUE(helloHandled_) << "no hello from the peer";
    ASSERT_TRUE(memory_) << "cannot open the peer's memory " << memoryName_;
  }

  intptr_t OnMessage(const Message& m) {
    if (m.message != kMessageCopyData) return 0;
    const auto* data = reinterpret_cast<const CopyData*>(m.lParam);
    const std::string text(reinterpret_cast<const char*>(data->bytes.data()), data->bytes.size());
    if (data->dwData != kHelloTag) return static_cast<intptr_t>(text.size() * 10);
    helloSender_ = m.sender;
    helloWParam_ = m.wParam;
    std::istringstream(text) >> peerWindow_ >> helloPid_ >> memoryName_;
    EXPECT_TRUE(ReplyMessage(1));
    // Released, the peer marks its memory while this handler is still running.
    memory_ = SharedMemory::Open("Global\\" + memoryName_, kMemorySize);
    if (memory_) releasedEarly_ = Eventually([&] { return Int32At(kHelloReturnedOffset) == 1; });
    helloHandled_ = true;
    return 0;
  }

  int32_t Int32At(size_t offset) {
    return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(static_cast<char*>(memory_->Data()) + offset)).load();
  }
  int64_t Int64At(size_t offset) {
    return std::atomic_ref<int64_t>(*reinterpret_cast<int64_t*>(static_cast<char*>(memory_->Data()) + offset)).load();
  }

  WindowHandle self_ = 0;
  pid_t peerPid_ = -1;
  bool helloHandled_ = false;
  MessageSender helloSender_;
  intptr_t helloWParam_ = 0;
  WindowHandle peerWindow_ = 0;
  pid_t helloPid_ = 0;
  std::string memoryName_;
  std::unique_ptr<SharedMemory> memory_;
  bool releasedEarly_ = false;
};

TEST_F(WindowTwoProcessTest, AWorkerLikePeerSaysHelloAnswersAndReportsThroughMemory) {
  ASSERT_NO_FATAL_FAILURE(StartPeer());
  // The sender as the kernel names it, and the hello's early reply.
  EXPECT_EQ(helloSender_.pid, peerPid_);
  EXPECT_EQ(helloPid_, peerPid_);
  EXPECT_EQ(helloSender_.window, peerWindow_);
  EXPECT_EQ(helloWParam_, peerWindow_);
  EXPECT_EQ(WindowOwnerPid(peerWindow_), peerPid_);
  EXPECT_EQ(memoryName_, MemoryName(peerPid_));
  EXPECT_GE(memory_->Size(), kMemorySize);
  EXPECT_TRUE(releasedEarly_) << "the peer stayed blocked until the hello's handler returned";
  EXPECT_EQ(FindWindowByClass(kClassName), peerWindow_);

  // A number the peer's window allows as a value, and one it does not.
  EXPECT_EQ(SendMessage(peerWindow_, kAdd, 20, 22), 42);
  intptr_t result = -1;
  EXPECT_FALSE(SendMessageTimeout(peerWindow_, kNotAllowed, 1, 2, 5000, &result));
  EXPECT_EQ(result, 0);

  // Fifty status records, each read whole once the peer has written it.
  uint32_t lastHeartbeat = 0;
  for (int i = 1; i <= 50; ++i) {
    ASSERT_EQ(SendMessage(peerWindow_, kWriteStatus, i, 0), 1);
    StatusRecord status;
    std::memcpy(&status, memory_->Data(), sizeof status);
    EXPECT_EQ(status.state, 2);
    EXPECT_EQ(status.kind, 3);
    EXPECT_EQ(status.runBytes, i);
    EXPECT_EQ(status.fileBytes, i * 1000);
    EXPECT_EQ(status.speed, i * 7);
    if (i > 1) {
      EXPECT_GE(TickDiff(status.heartbeat, lastHeartbeat), 0);
    }
    lastHeartbeat = status.heartbeat;
  }

  // Killed, the peer answers nothing: the next send returns 0 well within its
  // bound, and its class entry is found stale.
  ASSERT_EQ(kill(peerPid_, SIGKILL), 0);
  ASSERT_TRUE(WaitForProcessEnd(peerPid_, 5000));
  peerPid_ = -1;
  const auto start = Clock::now();
  EXPECT_EQ(SendMessage(peerWindow_, kAdd, 1, 2), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kCrossProcessSendTimeoutMs));
  EXPECT_EQ(FindWindowByClass(kClassName), 0);
}

TEST_F(WindowTwoProcessTest, SendsAcrossProcessesNestTimeOutAndKeepTheSizeCap) {
  ASSERT_NO_FATAL_FAILURE(StartPeer());
  // The peer's handler sends back to this window while this thread waits on it.
  EXPECT_EQ(SendMessage(peerWindow_, kAskBack, 0, 0), 41);

  // Copy data up to the cap arrives whole; one byte more never leaves.
  std::string bytes(kMaxCopyDataBytes, 'z');
  CopyData data{5, AsBytes(bytes)};
  EXPECT_EQ(SendMessage(peerWindow_, kMessageCopyData, self_, reinterpret_cast<intptr_t>(&data)),
            static_cast<intptr_t>(kMaxCopyDataBytes));
  bytes.push_back('z');
  data.bytes = AsBytes(bytes);
  intptr_t result = -1;
  EXPECT_FALSE(SendMessageTimeout(peerWindow_, kMessageCopyData, self_, reinterpret_cast<intptr_t>(&data), 5000,
                                  &result));

  // A stalled peer: the send gives up at its bound, and the late answer is never
  // taken for the answer to the next send.
  const auto start = Clock::now();
  EXPECT_FALSE(SendMessageTimeout(peerWindow_, kStall, 0, 1500, 200, &result));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1400));
  EXPECT_EQ(SendMessage(peerWindow_, kAdd, 2, 3), 5);

  // A post goes through the peer's loop.
  EXPECT_TRUE(PostMessage(peerWindow_, kRemember, 77, 0));
  EXPECT_TRUE(Eventually([&] { return Int64At(kRememberedOffset) == 77; }));

  // Quit is answered before the peer ends.
  EXPECT_EQ(SendMessage(peerWindow_, kQuit, 0, 0), 1);
  EXPECT_TRUE(WaitForProcessEnd(peerPid_, 5000));
  peerPid_ = -1;
}

}  // namespace
