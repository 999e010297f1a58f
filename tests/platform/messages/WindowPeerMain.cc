// The second process of the cross-process window tests. Started with the test's
// window handle: it makes a window and its status memory, says hello to the test by
// copy data, then answers the test's messages (WindowPeerProtocol.h) until told to
// quit (or a minute has passed).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/messages/MessageLoop.h"
#include "platform/storage/SharedMemory.h"
#include "platform/TickCount.h"
#include "platform/messages/Window.h"
#include "tests/platform/messages/WindowPeerProtocol.h"

using namespace platform;
using namespace window_peer;

namespace {

// Timer id of the one-minute fallback that ends the loop with code 4 if no quit message arrives.
constexpr uintptr_t kGiveUpTimer = 1;

// Byte pointer into the shared memory at one of the protocol's offsets.
char* At(SharedMemory& memory, size_t offset) { return static_cast<char*>(memory.Data()) + offset; }

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 means no test window handle was given; 3 means the memory or the window could not
  // be made.
  if (argc < 2) return 2;
  const WindowHandle test = static_cast<WindowHandle>(std::atol(argv[1]));
  std::string error;
  // Named after this process id, which the hello also carries.
  const std::string memoryName = MemoryName(getpid());
  auto memory = SharedMemory::Create("Global\\" + memoryName, kMemorySize, &error);
  if (!memory) {
    std::fprintf(stderr, "window_peer: %s\n", error.c_str());
    return 3;
  }

  // Kept outside the handler so each kWriteStatus rewrites the same record; its fields come from
  // wParam, so wParam 4 gives runBytes 4, fileBytes 4000 and speed 28.
  StatusRecord status{};
  const WindowHandle self = CreateWindow(kClassName, [&](const Message& m) -> intptr_t {
    switch (m.message) {
      case kAdd:
        return m.wParam + m.lParam;
      case kNotAllowed:
        return kNeverAnswer;
      case kWriteStatus:
        status.state = 2;
        status.kind = 3;
        status.runBytes = m.wParam;
        status.fileBytes = m.wParam * 1000;
        status.speed = static_cast<int32_t>(m.wParam * 7);
        status.heartbeat = TickCount();
        std::memcpy(memory->Data(), &status, sizeof status);  // one whole record, no lock
        return 1;
      case kStall:
        std::this_thread::sleep_for(std::chrono::milliseconds(m.lParam));
        return kStallAnswer;
      case kAskBack: {
        const std::string ping = "ping";
        CopyData data{1, AsBytes(ping)};
        // wParam carries the asking window; the test's answer plus one goes back to whoever sent
        // kAskBack.
        return SendMessage(test, kMessageCopyData, m.window, reinterpret_cast<intptr_t>(&data)) + 1;
      }
      case kRemember:
        // An atomic store, so another process reading the same offset sees the whole 64-bit value.
        std::atomic_ref<int64_t>(*reinterpret_cast<int64_t*>(At(*memory, kRememberedOffset))).store(m.wParam);
        return 0;
      case kMessageCopyData:
        return static_cast<intptr_t>(reinterpret_cast<const CopyData*>(m.lParam)->bytes.size());
      case kQuit:
        // Releases the sender with 1 before the loop ends and the window is destroyed.
        ReplyMessage(1);
        PostQuitMessage(0);
        return 0;
      case kMessageTimer:
        if (m.wParam == kGiveUpTimer) PostQuitMessage(4);
        return 0;
    }
    return 0;
  }, &error);
  if (self == 0) {
    std::fprintf(stderr, "window_peer: %s\n", error.c_str());
    return 3;
  }
  // kNotAllowed is the one handled number left off this list.
  for (uint32_t number : {kAdd, kWriteStatus, kStall, kAskBack, kRemember, kQuit}) AllowValueMessage(self, number);
  SetTimer(self, kGiveUpTimer, 60000);

  const std::string hello = std::to_string(self) + " " + std::to_string(getpid()) + " " + memoryName;
  CopyData data{kHelloTag, AsBytes(hello)};
  // The hello's wParam carries this window; the test's answer is not used.
  SendMessage(test, kMessageCopyData, self, reinterpret_cast<intptr_t>(&data));
  // Set only once the hello send has returned.
  std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(At(*memory, kHelloReturnedOffset))).store(1);

  // Runs until kQuit or the give-up timer posts a quit; that quit's code becomes the exit status.
  const int code = RunMessageLoop();
  DestroyWindow(self);
  return code;
}
