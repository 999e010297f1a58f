// Window messages inside one process: sends, posts, replies, timers, destroyed
// windows, the loop and its pump.
#include "platform/messages/Window.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages/MessageLoop.h"
#include "tests/platform/ForkedChild.h"
#include "tests/platform/messages/PausedPage.h"
#include "tests/platform/messages/WindowTestSupport.h"

namespace {

using namespace window_test;
using namespace platform;
using testing_support::SignalPipe;

// Message numbers private to these tests, all above kMessageUser; each means only what a given
// test's handler makes of it.
constexpr uint32_t kAsk = kMessageUser + 1;
constexpr uint32_t kAskBack = kMessageUser + 2;
constexpr uint32_t kNote = kMessageUser + 3;
constexpr uint32_t kBlock = kMessageUser + 4;
constexpr uint32_t kQuit = kMessageUser + 5;

using WindowMessageTest = RuntimeFolderTest;

// A send that may not hang the test: it must be answered within 10 s.
intptr_t SendBounded(WindowHandle window, uint32_t message, intptr_t wParam = 0, intptr_t lParam = 0) {
  // Stays -1 if the send fails, next to the failed expectation that names the message.
  intptr_t result = -1;
  EXPECT_TRUE(SendMessageTimeout(window, message, wParam, lParam, 10000, &result)) << "message " << message;
  return result;
}

// Collects values from handler threads and the test thread under one mutex; Get returns a copy, so
// callers read it without holding the lock.
template <typename T>
class Locked {
 public:
  void Add(T value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.push_back(std::move(value));
  }
  std::vector<T> Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }
  size_t Size() { return Get().size(); }

 private:
  std::mutex mutex_;
  std::vector<T> values_;
};

TEST_F(WindowMessageTest, ASendToAWindowOfTheSameThreadIsADirectCall) {
  std::thread::id ranOn;
  MessageSender sender;
  // The handler recurses through SendMessage to its own window: with wParam 5 it returns
  // 1+1+1+1+1+0 = 5, which works only if same-thread sends run at once and nest.
  const WindowHandle window = CreateWindow("", [&](const Message& m) -> intptr_t {
    ranOn = std::this_thread::get_id();
    sender = m.sender;
    // Direct calls nest like function calls, with no loop running.
    return m.wParam == 0 ? 0 : 1 + SendMessage(m.window, kAsk, m.wParam - 1, 0);
  });
  ASSERT_GT(window, 0);
  EXPECT_EQ(WindowOwnerPid(window), getpid());
  EXPECT_EQ(SendMessage(window, kAsk, 5, 0), 5);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(sender.pid, getpid());
  // A send from a plain thread carries no sender window.
  EXPECT_EQ(sender.window, 0);
  EXPECT_FALSE(ReplyMessage(1)) << "no message from elsewhere is being handled";
  EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(WindowMessageTest, SendsAndPostsFromOtherThreadsRunOnTheOwnerThreadInOrder) {
  std::atomic<bool> sendOnOwner{false};
  Locked<intptr_t> posted;
  std::thread::id ownerId;
  WindowThread owner([&](const Message& m) -> intptr_t {
    if (m.message == kAsk) {
      // ownerId is stored before any message is posted or sent, so this comparison reads a settled
      // value.
      sendOnOwner = std::this_thread::get_id() == ownerId;
      return m.wParam * 2;
    }
    if (m.message == kNote) posted.Add(m.wParam);
    return 0;
  });
  ownerId = owner.id();
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&, t] {
      // wParam packs poster t and sequence i as t*1000+i so the receiver can split them again.
      for (int i = 0; i < 50; ++i) EXPECT_TRUE(PostMessage(owner.window(), kNote, t * 1000 + i, 0));
    });
  }
  for (auto& poster : posters) poster.join();
  // Sent only after all posters have joined; the answer 21*2 = 42 comes from the handler on the
  // owner thread.
  EXPECT_EQ(SendBounded(owner.window(), kAsk, 21), 42);
  EXPECT_TRUE(sendOnOwner);
  // 4 posters times 50 posts each.
  ASSERT_TRUE(Eventually([&] { return posted.Size() == 200; }));
  // Each poster's messages arrive in the order it posted them.
  std::vector<int> next(4, 0);
  for (intptr_t value : posted.Get()) {
    const int t = static_cast<int>(value / 1000);
    // Only per-poster order is checked; posts from different threads may interleave in any way.
    EXPECT_EQ(value % 1000, next[t]++);
  }
  EXPECT_FALSE(PostMessage(owner.window(), kMessageCopyData, 0, 0)) << "posted bytes would outlive the call";
}

TEST_F(WindowMessageTest, WindowsOfTwoThreadsThatSendToEachOtherDoNotDeadlock) {
  // Each handler asks the other window for n-1: the chain alternates between the two
  // threads, each waiting in a send while it handles the next one.
  Locked<bool> ranOnOwner;
  // Atomic because handlers on both threads read the other window's handle while the test thread
  // stores them.
  std::atomic<WindowHandle> windows[2] = {0, 0};
  std::thread::id ids[2];
  auto handler = [&](int self) {
    return [&, self](const Message& m) -> intptr_t {
      if (m.message != kAsk) return 0;
      ranOnOwner.Add(std::this_thread::get_id() == ids[self]);
      if (m.wParam == 0) return 0;
      intptr_t result = -100;
      // A failed send leaves -100, so the final sum comes out wrong instead of the test hanging.
      SendMessageTimeout(windows[1 - self], kAsk, m.wParam - 1, 0, 10000, &result);
      return result + 1;
    };
  };
  WindowThread first(handler(0));
  WindowThread second(handler(1));
  ids[0] = first.id();
  ids[1] = second.id();
  windows[0] = first.window();
  windows[1] = second.window();
  // A send of 7 runs 8 handlers, wParam 7 down to 0, alternating between first and second; each
  // adds 1 except the last, so the answer is 7.
  EXPECT_EQ(SendBounded(first.window(), kAsk, 7), 7);
  // One entry per handler call, and each must have run on its window's own thread.
  EXPECT_EQ(ranOnOwner.Get(), std::vector<bool>(8, true));
}

TEST_F(WindowMessageTest, AThreadWaitingInASendHandlesSentMessagesButNotPostedOnes) {
  Locked<std::string> order;
  std::atomic<bool> inSend{false};
  std::atomic<bool> releaseB{false};
  WindowThread b([&](const Message& m) -> intptr_t {
    if (m.message == kAsk) {
      // b holds the send until the test releases it, keeping a inside its send to b while the
      // test's post and send arrive.
      Eventually([&] { return releaseB.load(); }, 10000);
      order.Add("b answered");
    }
    return 0;
  });
  WindowThread a([&](const Message& m) -> intptr_t {
    if (m.message == kBlock) {
      inSend = true;
      SendBounded(b.window(), kAsk);
      order.Add("a's send returned");
    } else if (m.message == kNote) {
      order.Add("a handled a post");
    } else if (m.message == kAsk) {
      order.Add("a handled a send");
    }
    return 0;
  });
  // kBlock makes a start its send to b from a's own loop.
  ASSERT_TRUE(PostMessage(a.window(), kBlock, 0, 0));
  ASSERT_TRUE(Eventually([&] { return inSend.load(); }));
  // Queued while a waits in its send; a posted message has to wait until a's handler returns.
  ASSERT_TRUE(PostMessage(a.window(), kNote, 0, 0));
  SendBounded(a.window(), kAsk);  // answered while a still waits on b
  releaseB = true;
  ASSERT_TRUE(Eventually([&] { return order.Size() == 4; }));
  // The test's send runs inside a's wait, b answers only after release, then a's send returns, and
  // the post runs last once a is back in its loop.
  EXPECT_EQ(order.Get(),
            (std::vector<std::string>{"a handled a send", "b answered", "a's send returned", "a handled a post"}));
}

TEST_F(WindowMessageTest, ReplyMessageReleasesTheSenderWhileTheHandlerGoesOn) {
  std::atomic<bool> senderReturned{false};
  std::atomic<bool> handlerSawSenderReturn{false};
  std::atomic<int> firstReply{-1}, secondReply{-1};
  WindowThread owner([&](const Message& m) -> intptr_t {
    if (m.message != kAsk) return 0;
    // The first ReplyMessage releases the waiting sender with 7 and returns 1; the second finds
    // the sender already answered and returns 0.
    firstReply = ReplyMessage(7);
    secondReply = ReplyMessage(8);
    // Succeeds only if the test thread got its answer while this handler is still running.
    handlerSawSenderReturn = Eventually([&] { return senderReturned.load(); });
    return 9;  // dropped: the sender has its answer
  });
  EXPECT_EQ(SendBounded(owner.window(), kAsk), 7);
  senderReturned = true;
  owner.Stop();  // after the handler has finished
  EXPECT_TRUE(handlerSawSenderReturn) << "the sender stayed blocked until the handler returned";
  EXPECT_EQ(firstReply, 1);
  EXPECT_EQ(secondReply, 0) << "the first reply wins";
}

TEST_F(WindowMessageTest, AReplyFromASameThreadSendAnswersTheMessageFromElsewhere) {
  // Like the desktop system this stands in for: a thread's own sends are plain
  // calls, so ReplyMessage inside one answers the other thread's message being handled.
  std::atomic<intptr_t> innerResult{-1};
  std::atomic<bool> innerReplied{false};
  WindowThread owner([&](const Message& m) -> intptr_t {
    if (m.message == kAsk) {
      // A same-thread send to its own window, so the kAskBack handler runs directly inside this
      // one.
      innerResult = SendMessage(m.window, kAskBack, 0, 0);
      return 9;
    }
    if (m.message == kAskBack) {
      // Answers the test's pending cross-thread send with 5; that is what SendBounded sees, not
      // the 9 returned later.
      innerReplied = ReplyMessage(5);
      return 6;
    }
    return 0;
  });
  EXPECT_EQ(SendBounded(owner.window(), kAsk), 5);
  owner.Stop();
  EXPECT_TRUE(innerReplied);
  EXPECT_EQ(innerResult, 6) << "the direct caller still gets the handler's value";
}

TEST_F(WindowMessageTest, APostOrTimerHandledInsideASendCannotAnswerIt) {
  // A modal loop inside the handler of a send runs posted messages and timers too;
  // their ReplyMessage belongs to no sender and must not release that one.
  enum class Nested { kPost, kTimer };
  struct Case {
    const char* name;
    Nested nested;
  };
  // The same check runs once with a posted message and once with a timer as the nested work.
  for (const Case& c : {Case{"posted message", Nested::kPost}, Case{"timer", Nested::kTimer}}) {
    SCOPED_TRACE(c.name);
    std::atomic<int> nestedReply{-1};
    WindowThread owner([&](const Message& m) -> intptr_t {
      if (m.message == kAsk) {
        if (c.nested == Nested::kPost) {
          PostMessage(m.window, kNote, 0, 0);
        } else {
          SetTimer(m.window, 1, 1);
        }
        // Pumps while the test's send is still being handled, until the nested handler has run.
        PumpUntil([&] { return nestedReply != -1; });
        return 9;
      }
      if (m.message == kNote || m.message == kMessageTimer) {
        KillTimer(m.window, 1);
        // Must return 0: the nested message has no sender, so the test's send keeps waiting and
        // later gets 9.
        nestedReply = ReplyMessage(5);
      }
      return 0;
    });
    EXPECT_EQ(SendBounded(owner.window(), kAsk), 9);
    // 0 shows the nested reply released nothing; the 9 above shows the send got the outer
    // handler's value.
    EXPECT_EQ(nestedReply, 0);
  }
}

TEST_F(WindowMessageTest, TimersFireInTheOrderTheyFallDueAndStopWhenKilled) {
  Locked<uintptr_t> once;
  std::atomic<int> repeats{0};
  constexpr uintptr_t kRepeating = 4;
  WindowThread owner([&](const Message& m) -> intptr_t {
    if (m.message != kMessageTimer) return 0;
    if (m.wParam == kRepeating) {
      ++repeats;
    } else {
      once.Add(static_cast<uintptr_t>(m.wParam));
      // Killing each one-shot timer in its own handler keeps it to one entry in once.
      KillTimer(m.window, static_cast<uintptr_t>(m.wParam));
    }
    return 0;
  });
  const WindowHandle w = owner.window();
  EXPECT_FALSE(SetTimer(w, 1, 10)) << "only the window's own thread sets its timers";
  // Call makes these run on the owner thread, the only thread whose SetTimer succeeds, as the
  // check above shows.
  owner.Call([&] {
    // Due times: 2 at 40 ms, 5 at 60 ms after the reset, 3 at 80 ms, 1 at 120 ms, so the one-shot
    // order is 2, 5, 3, 1 whatever order they were set in.
    SetTimer(w, 1, 120);
    SetTimer(w, 2, 40);
    SetTimer(w, 3, 80);
    SetTimer(w, 5, 60000);
    SetTimer(w, 5, 60);  // restarting replaces the first setting
    SetTimer(w, kRepeating, 5);
    return 0;
  });
  // repeats >= 3 shows the 5 ms timer keeps firing alongside the one-shots.
  ASSERT_TRUE(Eventually([&] { return once.Size() == 4 && repeats >= 3; }));
  EXPECT_EQ(once.Get(), (std::vector<uintptr_t>{2, 5, 3, 1}));

  // KillTimer answers 1 for a live timer and 0 once it is gone, as checked below.
  EXPECT_EQ(owner.Call([&] { return KillTimer(w, kRepeating); }), 1);
  const int afterKill = repeats;
  // 60 ms is a dozen periods of the 5 ms timer, and no tick may arrive in that time.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(repeats, afterKill);
  EXPECT_EQ(owner.Call([&] { return KillTimer(w, kRepeating); }), 0) << "already killed";
  // Still 4: no killed one-shot fired again.
  EXPECT_EQ(once.Size(), 4u);
}

TEST_F(WindowMessageTest, ATimerFiredByANestedLoopIsNotFiredAgainByTheOuterOne) {
  constexpr uintptr_t kPumps = 1, kOther = 2;
  constexpr auto kPeriod = std::chrono::milliseconds(200);
  std::vector<uintptr_t> fired;
  const WindowHandle window = CreateWindow("", [&](const Message& m) -> intptr_t {
    if (m.message != kMessageTimer) return 0;
    fired.push_back(static_cast<uintptr_t>(m.wParam));
    // Only the first firing of kPumps pumps, so the nested pass cannot recurse.
    if (m.wParam == kPumps && fired.size() == 1) HandleDueMessages();  // a modal loop, one pass
    return 0;
  });
  ASSERT_GT(window, 0);
  ASSERT_TRUE(SetTimer(window, kPumps, kPeriod.count()));
  ASSERT_TRUE(SetTimer(window, kOther, kPeriod.count()));
  // Once a period has passed both are due in the same pass; the nested pass inside the
  // first one's handler fires the second.
  std::this_thread::sleep_until(std::chrono::steady_clock::now() + kPeriod + std::chrono::milliseconds(2));
  HandleDueMessages();
  // One entry each: the outer pass, going on after the nested one, must not fire kOther again.
  EXPECT_EQ(fired, (std::vector<uintptr_t>{kPumps, kOther}));
  EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(WindowMessageTest, ADestroyedWindowTakesNoMoreMessages) {
  std::atomic<int> calls{0};
  // Both handlers count calls; the final 0 shows no send or post below reached either window.
  const WindowHandle mine = CreateWindow("", [&](const Message&) -> intptr_t { return ++calls; });
  WindowThread other([&](const Message&) -> intptr_t { return ++calls; });
  const WindowHandle theirs = other.window();
  ASSERT_GT(mine, 0);

  EXPECT_FALSE(DestroyWindow(theirs)) << "only the owner thread destroys its window";
  EXPECT_TRUE(DestroyWindow(mine));
  EXPECT_FALSE(DestroyWindow(mine));
  // A handler that destroys its own window still answers its sender.
  EXPECT_EQ(other.Call([&] { return DestroyWindow(theirs) ? 77 : 0; }), 77);

  for (WindowHandle window : {mine, theirs}) {
    intptr_t result = 5;
    EXPECT_FALSE(SendMessageTimeout(window, kAsk, 0, 0, 1000, &result));
    // A failed send sets result to 0 instead of leaving the caller's 5.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(SendMessage(window, kAsk, 0, 0), 0);
    EXPECT_FALSE(PostMessage(window, kNote, 0, 0));
    EXPECT_FALSE(IsLocalWindow(window));
  }
  // Handle 0 and a negative handle are refused like destroyed ones: no call, answer 0.
  EXPECT_EQ(SendMessage(0, kAsk, 0, 0), 0);
  EXPECT_EQ(SendMessage(-3, kAsk, 0, 0), 0);
  EXPECT_EQ(calls, 0);
}

TEST_F(WindowMessageTest, DestroyingAWindowReleasesASenderWaitingOnIt) {
  std::atomic<bool> blocking{false};
  std::atomic<bool> askHandled{false};
  WindowThread owner([&](const Message& m) -> intptr_t {
    if (m.message == kAsk) askHandled = true;
    if (m.message == kBlock) {
      // Busy in a posted message: the send waits in the queue until the window goes.
      blocking = true;
      // Waits until the test's send is queued on this thread, so the destroy happens while the
      // sender is blocked.
      EXPECT_TRUE(Eventually([] { return HasWaitingSentMessages(); }));
      DestroyWindow(m.window);
    }
    return 1;
  });
  ASSERT_TRUE(PostMessage(owner.window(), kBlock, 0, 0));
  ASSERT_TRUE(Eventually([&] { return blocking.load(); }));
  intptr_t result = 5;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(SendMessageTimeout(owner.window(), kAsk, 0, 0, 10000, &result));
  // Under 6 s against a 10 s timeout: the destroy released the sender, not the timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  EXPECT_EQ(result, 0);
  // The queued send was dropped with the window, never handled.
  EXPECT_FALSE(askHandled);
}

TEST_F(WindowMessageTest, ASendQueuedAsItsWindowGoesFailsWithoutWaitingForAPump) {
  // The sender is held while it copies its bytes, after it found the window and
  // before it queues the send; meanwhile the window goes and its thread stops pumping.
  PausedPage page;
  if (!page.Ready()) GTEST_SKIP() << "userfaultfd is not available here";
  // One-shot signals put the steps in order: destroy, confirm the destroy, then let the owner
  // thread end.
  SignalPipe destroyNow, destroyed, endNow;
  std::promise<WindowHandle> made;
  std::atomic<int> calls{0};
  std::jthread owner([&] {
    const WindowHandle window = CreateWindow("", [&](const Message&) -> intptr_t { return ++calls; });
    made.set_value(window);
    // Only destroys once the sender is known to be held mid-copy.
    if (destroyNow.Receive(10000)) DestroyWindow(window);
    destroyed.Send();
    endNow.Receive(20000);  // alive, pumping nothing
  });
  const WindowHandle window = made.get_future().get();
  ASSERT_GT(window, 0);

  std::atomic<bool> sendReturned{false};
  bool sent = true;
  std::thread sender([&] {
    // The bytes lie on the paused page, so copying them holds the sender mid-send until Release.
    CopyData data{1, page.Bytes()};
    intptr_t result = 0;
    sent = SendMessageTimeout(window, kMessageCopyData, 0, reinterpret_cast<intptr_t>(&data), 10000, &result);
    sendReturned = true;
  });
  // The sender has found the window and is now held copying its bytes.
  EXPECT_TRUE(page.WaitUntilRead(5000));
  destroyNow.Send();
  EXPECT_TRUE(destroyed.Receive(5000));
  // Only now may the sender go on, to queue its send for a window that no longer exists.
  page.Release();
  EXPECT_TRUE(Eventually([&] { return sendReturned.load(); })) << "the send waits for a pump that never comes";
  endNow.Send();
  sender.join();
  owner.join();
  // The send fails and the handler never ran.
  EXPECT_FALSE(sent);
  EXPECT_EQ(calls, 0);
}

TEST_F(WindowMessageTest, AThreadThatEndsReleasesTheSendersOfItsWindows) {
  std::atomic<WindowHandle> window{0};
  std::atomic<bool> handled{false};
  std::thread owner([&] {
    window = CreateWindow("", [&](const Message&) -> intptr_t {
      handled = true;
      return 1;
    });
    // Waits until the test's send is queued, then the thread ends with its window never destroyed.
    Eventually([] { return HasWaitingSentMessages(); });
    // Ends without destroying its window or handling the send.
  });
  ASSERT_TRUE(Eventually([&] { return window.load() != 0; }));
  intptr_t result = 5;
  // Must fail and zero result once the owner thread is gone.
  EXPECT_FALSE(SendMessageTimeout(window, kAsk, 0, 0, 10000, &result));
  owner.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(handled);
  // The ended thread's window no longer counts as local.
  EXPECT_FALSE(IsLocalWindow(window));
}

TEST_F(WindowMessageTest, ASendThatTimesOutIsWithdrawnBeforeItIsHandled) {
  std::atomic<bool> blocking{false}, release{false};
  std::atomic<int> asks{0};
  WindowThread owner([&](const Message& m) -> intptr_t {
    if (m.message == kBlock) {
      blocking = true;
      Eventually([&] { return release.load(); });
    }
    if (m.message == kAsk) ++asks;
    return 1;
  });
  ASSERT_TRUE(PostMessage(owner.window(), kBlock, 0, 0));
  ASSERT_TRUE(Eventually([&] { return blocking.load(); }));
  intptr_t result = 5;
  // A 50 ms timeout while the owner is stuck in kBlock, so the send expires while still queued.
  EXPECT_FALSE(SendMessageTimeout(owner.window(), kAsk, 0, 0, 50, &result));
  EXPECT_EQ(result, 0);
  release = true;
  // Its answer 1 means the queue ahead of it drained; asks being 0 then shows the expired kAsk was
  // removed, not run late.
  EXPECT_EQ(SendBounded(owner.window(), kAskBack), 1);  // everything queued before it is done
  EXPECT_EQ(asks, 0);
}

TEST_F(WindowMessageTest, CopyDataBetweenThreadsIsACopyThatOutlivesTheSender) {
  std::atomic<bool> started{false}, senderGone{false};
  std::string received;
  uintptr_t tag = 0;
  WindowThread owner([&](const Message& m) -> intptr_t {
    if (m.message != kMessageCopyData) return 0;
    const auto* data = reinterpret_cast<const CopyData*>(m.lParam);
    started = true;
    if (data->dwData == 2) Eventually([&] { return senderGone.load(); });  // read after the sender gave up
    received.assign(reinterpret_cast<const char*>(data->bytes.data()), data->bytes.size());
    tag = data->dwData;
    return static_cast<intptr_t>(data->bytes.size());
  });

  std::string text = "hello across threads";
  CopyData data{1, AsBytes(text)};
  // 20 is the text's length, which the handler returns.
  EXPECT_EQ(SendBounded(owner.window(), kMessageCopyData, 0, reinterpret_cast<intptr_t>(&data)), 20);
  EXPECT_EQ(received, text);
  EXPECT_EQ(tag, 1u);

  started = false;
  auto buffer = std::make_unique<std::string>("the sender frees this buffer");
  CopyData lent{2, AsBytes(*buffer)};
  intptr_t result = 0;
  std::thread sender([&] {
    // The handler waits for senderGone, so this 300 ms send always times out.
    EXPECT_FALSE(SendMessageTimeout(owner.window(), kMessageCopyData, 0, reinterpret_cast<intptr_t>(&lent), 300,
                                    &result));
  });
  ASSERT_TRUE(Eventually([&] { return started.load(); }));
  sender.join();
  // Frees the sender's buffer before the handler reads it; the handler still sees the full text,
  // so what it reads is a copy made by the send.
  buffer.reset();
  senderGone = true;
  owner.Stop();
  EXPECT_EQ(received, "the sender frees this buffer");
}

TEST_F(WindowMessageTest, APumpingLoopWatchesOneDescriptorAndNeverBlocks) {
  std::vector<uint32_t> seen;
  const WindowHandle window = CreateWindow("", [&](const Message& m) -> intptr_t {
    seen.push_back(m.message);
    if (m.message == kQuit) PostQuitMessage(static_cast<int>(m.wParam));
    return m.message == kAsk ? 11 : 0;
  });
  ASSERT_GT(window, 0);
  // One descriptor that turns readable when posts, due timers or sends from other threads are
  // waiting.
  const int fd = MessageFd();
  ASSERT_GE(fd, 0);
  auto readable = [fd](int timeoutMs) {
    pollfd ready{fd, POLLIN, 0};
    return poll(&ready, 1, timeoutMs) == 1;
  };
  // A pass with nothing queued reports no quit.
  EXPECT_FALSE(HandleDueMessages().quit);
  EXPECT_FALSE(readable(0)) << "nothing is due once handled";

  ASSERT_TRUE(PostMessage(window, kNote, 0, 0));
  EXPECT_TRUE(readable(0));
  HandleDueMessages();
  EXPECT_EQ(seen, std::vector<uint32_t>{kNote});
  EXPECT_FALSE(readable(0));

  ASSERT_TRUE(SetTimer(window, 9, 20));
  // A timer of 20 ms just set is not yet due, so the descriptor stays quiet until it fires.
  EXPECT_FALSE(readable(0));
  EXPECT_TRUE(readable(5000));
  HandleDueMessages();
  EXPECT_EQ(seen.back(), kMessageTimer);
  EXPECT_TRUE(KillTimer(window, 9));

  intptr_t fromThread = 0;
  // A cross-thread send needs this thread to pump; the HandleDueMessages below answers it.
  std::thread sender([&] { SendMessageTimeout(window, kAsk, 0, 0, 10000, &fromThread); });
  EXPECT_TRUE(readable(5000));
  HandleDueMessages();
  sender.join();
  EXPECT_EQ(fromThread, 11);

  ASSERT_TRUE(PostMessage(window, kQuit, 3, 0));
  // The kQuit handler calls PostQuitMessage in this same pass, which reports it with the 3 taken
  // from wParam.
  const PumpResult result = HandleDueMessages();
  EXPECT_TRUE(result.quit);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_FALSE(HandleDueMessages().quit) << "a quit is reported once";
  EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(WindowMessageTest, WorkLeftByAQuitStillWakesAPumpingLoop) {
  // A loop pumped from outside waits on the descriptor alone: what a quit left undone
  // must keep it readable.
  const int fd = MessageFd();
  ASSERT_GE(fd, 0);
  auto readable = [fd](int timeoutMs) {
    pollfd ready{fd, POLLIN, 0};
    return poll(&ready, 1, timeoutMs) == 1;
  };
  struct Case {
    const char* name;
    bool timer;  // else a message posted after the quit
  };
  for (const Case& c : {Case{"a message posted after the quit", false}, Case{"a timer due with the quit", true}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> seen;
    const WindowHandle window = CreateWindow("", [&](const Message& m) -> intptr_t {
      seen.push_back(m.message);
      if (m.message == kQuit) PostQuitMessage(0);
      if (m.message == kMessageTimer) KillTimer(m.window, 1);
      return 0;
    });
    ASSERT_GT(window, 0);
    if (c.timer) {
      // A 1 ms timer; waiting until readable makes it due before the quit is posted, so both are
      // pending in one pass.
      ASSERT_TRUE(SetTimer(window, 1, 1));
      ASSERT_TRUE(readable(5000));
    }
    ASSERT_TRUE(PostMessage(window, kQuit, 0, 0));
    if (!c.timer) {
      ASSERT_TRUE(PostMessage(window, kNote, 0, 0));
    }
    // The pass stops at the quit and leaves the other work pending.
    EXPECT_TRUE(HandleDueMessages().quit);
    EXPECT_EQ(seen, std::vector<uint32_t>{kQuit});
    EXPECT_TRUE(readable(0)) << "nothing wakes the loop for what is left";
    HandleDueMessages();
    // The next pass handles the leftover message or timer.
    EXPECT_EQ(seen, (std::vector<uint32_t>{kQuit, c.timer ? kMessageTimer : kNote}));
    EXPECT_TRUE(DestroyWindow(window));
  }
}

TEST_F(WindowMessageTest, RunMessageLoopHandlesEverythingUntilQuit) {
  std::atomic<WindowHandle> window{0};
  std::atomic<int> timerTicks{0};
  std::atomic<int> exitCode{-100};
  std::thread loop([&] {
    const WindowHandle w = CreateWindow("", [&](const Message& m) -> intptr_t {
      if (m.message == kMessageTimer && m.wParam == 1) ++timerTicks;
      if (m.message == kQuit || (m.message == kMessageTimer && m.wParam == 2)) PostQuitMessage(static_cast<int>(m.wParam));
      return m.message == kAsk ? m.wParam + 1 : 0;
    });
    SetTimer(w, 1, 5);
    SetTimer(w, 2, 20000);  // ends the loop should the quit message never come
    window = w;
    // Returns the code given to PostQuitMessage: 3 from kQuit, or 2 if the backup timer ends the
    // loop.
    exitCode = RunMessageLoop();
    DestroyWindow(w);
  });
  ASSERT_TRUE(Eventually([&] { return window.load() != 0; }));
  // The handler answers wParam + 1, so 41 gives 42.
  EXPECT_EQ(SendBounded(window, kAsk, 41), 42);
  EXPECT_TRUE(Eventually([&] { return timerTicks >= 2; }));
  ASSERT_TRUE(PostMessage(window, kQuit, 3, 0));
  loop.join();
  EXPECT_EQ(exitCode, 3);
}

TEST_F(WindowMessageTest, HandlesAreProcessUniqueAndNotReusedAtOnce) {
  auto make = [] { return CreateWindow("", [](const Message&) -> intptr_t { return 0; }); };
  std::vector<WindowHandle> windows;
  for (int i = 0; i < 5; ++i) windows.push_back(make());
  for (WindowHandle w : windows) {
    EXPECT_GT(w, 0);
    EXPECT_EQ(WindowOwnerPid(w), getpid());
    // Each of the five handles appears once.
    EXPECT_EQ(std::count(windows.begin(), windows.end(), w), 1);
  }
  ASSERT_TRUE(DestroyWindow(windows[2]));
  const WindowHandle next = make();
  EXPECT_NE(next, windows[2]) << "a stale handle must not reach a new window at once";
  windows[2] = next;

  // Copy data cannot be allowed as a value message; an ordinary number can, but only from the
  // owner thread.
  EXPECT_FALSE(AllowValueMessage(windows[0], kMessageCopyData));
  EXPECT_TRUE(AllowValueMessage(windows[0], kNote));
  std::thread other([&] { EXPECT_FALSE(AllowValueMessage(windows[0], kAsk)) << "not the owner thread"; });
  other.join();
  for (WindowHandle w : windows) DestroyWindow(w);
}

}  // namespace
