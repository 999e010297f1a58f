/*
 * Tests the bridge that lets worker threads send or post numbered messages to a dialog's window
 * handle and get back the handler's return value, even while modal loops run. AnsweringDialog
 * answers three user messages and records whether WindowProc ever ran on a thread other than the
 * application's thread. Workers capture test locals by reference, so each test waits for its
 * answers, and TearDown joins every worker before the fixture's dialog is destroyed. RunModal
 * drives the nested modal loops: it calls a step every 10 ms, and this is where workers are
 * started and dialogs closed.
 */
#include "skin/MessageBridge.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

#include "platform/messages/MessageLoop.h"
#include "platform/messages/Window.h"
#include "skin/NoticeDlg.h"
#include "tests/skin/ModalRunner.h"
#include "tests/skin/SkinTestSupport.h"

namespace {

// Each message number is an offset above kMessageUser, so none collides with the messages the base
// dialog handles.
constexpr uint32_t kDouble = platform::kMessageUser + 1;      // answers wParam * 2
constexpr uint32_t kShowNotice = platform::kMessageUser + 2;  // runs a modal notice, answers its result
constexpr uint32_t kQuit = platform::kMessageUser + 3;

// A dialog whose window answers messages from other threads, as the main dialogs do.
class AnsweringDialog : public CSkinDialog {
 public:
  std::atomic<bool> onUiThread{true};
  std::function<int()> showNotice;

 protected:
  intptr_t WindowProc(const platform::Message& message) override {
    // Once set to false, this flag stays false; it is atomic because WindowProc is the place under
    // test for which thread it runs on.
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) onUiThread = false;
    switch (message.message) {
      case kDouble:
        return message.wParam * 2;
      case kShowNotice:
        // Without a showNotice handler, the message answers 0.
        return showNotice ? showNotice() : 0;
      case kQuit:
        // The quit code comes from wParam, which lets the quit test check 7 against the value exec
        // returns.
        platform::PostQuitMessage(int(message.wParam));
        return 0;
      default:
        return CSkinDialog::WindowProc(message);
    }
  }
};

class MessageBridgeTest : public ::testing::Test, protected skintest::WithApp {
 protected:
  void SetUp() override {
    skintest::App();
    ASSERT_NE(owner.Window(), 0);
    // The bridge has to be installed already, or no cross-thread send could be delivered.
    ASSERT_TRUE(CMessageBridge::Installed());
  }
  void TearDown() override {
    for (std::thread& t : workers) t.join();
  }

  AnsweringDialog owner;
  std::vector<std::thread> workers;
};

TEST_F(MessageBridgeTest, WorkerSendIsHandledWhileAnotherDialogRunsModally) {
  std::atomic<intptr_t> answer{-1};
  CNoticeDlg notice;
  bool started = false;
  // The worker starts from inside the notice's modal loop, so its send arrives while a different
  // dialog is modal.
  const int result = skintest::RunModal(notice, [&] {
    if (!started) {
      started = true;
      // The window handle is copied into the lambda by value; only answer is shared by reference.
      workers.emplace_back([&, window = owner.Window()] { answer = platform::SendMessage(window, kDouble, 21, 0); });
    }
    // The notice closes as soon as the worker has its answer, so the result is OK and not the
    // watchdog's -1.
    if (answer != -1) notice.done(kDialogOk);
  });
  EXPECT_EQ(result, kDialogOk);
  // The handler answers wParam * 2, and 21 * 2 = 42.
  EXPECT_EQ(answer, 42);
  EXPECT_TRUE(owner.onUiThread);
}

TEST_F(MessageBridgeTest, SendIsHandledDuringAModalPopUpThatAnotherSendOpened) {
  // The first worker's message opens a notice from the dialog's handler; while the
  // first worker still waits, a second worker's send to the same dialog is answered.
  std::atomic<intptr_t> first{-1}, second{-1};
  // This handler opens its own modal notice while the first worker's send is still waiting for its
  // answer.
  owner.showNotice = [&] {
    CNoticeDlg notice(&owner);
    bool sent = false;
    return skintest::RunModal(notice, [&] {
      if (!sent) {
        sent = true;
        workers.emplace_back([&, window = owner.Window()] { second = platform::SendMessage(window, kDouble, 5, 0); });
      }
      // The Cancel result ends the notice, and RunModal's return becomes the first worker's
      // answer.
      if (second != -1) notice.done(kDialogCancel);
    });
  };
  workers.emplace_back([&, window = owner.Window()] { first = platform::SendMessage(window, kShowNotice, 0, 0); });
  // The long 8 s limit covers both the nested modal loop and the second worker's round trip.
  ASSERT_TRUE(skintest::WaitFor([&] { return first != -1; }, 8000));
  // 5 * 2 = 10.
  EXPECT_EQ(second, 10);
  EXPECT_EQ(first, kDialogCancel);
  EXPECT_TRUE(owner.onUiThread);
}

TEST_F(MessageBridgeTest, QuitFromAHandlerEndsTheApplicationLoop) {
  // The message is only posted, so it is handled once exec starts; PostQuitMessage(7) in the
  // handler then ends exec with 7.
  platform::PostMessage(owner.Window(), kQuit, 7, 0);
  QObject guard;
  // If the quit never arrives, exec ends with -1 after 5 s; guard is the timer's context and keeps
  // it from firing after the test ends.
  QTimer::singleShot(5000, &guard, [] { QCoreApplication::exit(-1); });
  EXPECT_EQ(QCoreApplication::exec(), 7);
}

TEST_F(MessageBridgeTest, SendsToAClosedDialogGetZero) {
  platform::WindowHandle window;
  {
    AnsweringDialog gone;
    window = gone.Window();
    std::atomic<intptr_t> answer{-1};
    // The first send reaches a live dialog: 4 * 2 = 8.
    workers.emplace_back([&] { answer = platform::SendMessage(window, kDouble, 4, 0); });
    ASSERT_TRUE(skintest::WaitFor([&] { return answer != -1; }));
    EXPECT_EQ(answer, 8);
  }
  intptr_t afterwards = -1;
  // Once the dialog has been destroyed, a send to its old handle returns 0 instead of blocking the
  // worker.
  std::thread late([&] { afterwards = platform::SendMessage(window, kDouble, 4, 0); });
  late.join();
  EXPECT_EQ(afterwards, 0);
}

}  // namespace
