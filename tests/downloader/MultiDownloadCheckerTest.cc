// The parallel-download checker with the download manager's job count: it starts
// files one at a time up to the limit, applies a changed limit while downloading, and
// stops the newest jobs when the limit drops.
#include "downloader/MultiDownloadChecker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "downloader/DownloadManager.h"
#include "downloader/DownloadMessages.h"
#include "platform/messages/MessageLoop.h"
#include "platform/messages/Window.h"
#include "tests/platform/TempFolderEnv.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stands for the dialog: each WM_START_NEXT_DOWNLOAD registers the next waiting
// row's job, as the dialog's handler does, and answers whether there was one.
class StartingDialog {
 public:
  explicit StartingDialog(int rows) {
    for (int i = 0; i < rows; ++i) {
      auto item = std::make_unique<_DOWN_ITEM_INFO>();
      item->file_no = 100 + i;
      waiting_.push_back(item.get());
      items_.push_back(std::move(item));
    }
    window_ = platform::CreateWindow("", [this](const platform::Message& m) -> intptr_t {
      if (m.message == WM_START_NEXT_DOWNLOAD) return StartNext(m.wParam);
      return 0;
    });
    manager_.SetDialogWindow(window_);
    manager_.SetUnstartedStopHandler([this](_DOWN_ITEM_INFO* item) {
      stopped_.push_back(item->file_no);
      manager_.EndDownloadJob(item->file_no, false);
    });
  }
  ~StartingDialog() { platform::DestroyWindow(window_); }

  intptr_t StartNext(intptr_t moreThanOne) {
    moreThanOne_.push_back(moreThanOne);
    if (waiting_.empty()) return 0;
    _DOWN_ITEM_INFO* item = waiting_.front();
    waiting_.pop_front();
    manager_.AddDownloadJob(item);
    return 1;
  }

  // Handles this thread's messages for `ms`, or until `done` holds.
  bool Pump(const std::function<bool()>& done, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done() && Clock::now() < end) {
      platform::WaitForFdHandlingSentMessages(platform::MessageFd(), 10);
      platform::HandleDueMessages();
    }
    return done();
  }

  platform::WindowHandle Window() const { return window_; }
  CDownloadManager& Manager() { return manager_; }
  const std::vector<int64_t>& Stopped() const { return stopped_; }
  const std::vector<intptr_t>& MoreThanOne() const { return moreThanOne_; }

 private:
  std::vector<std::unique_ptr<_DOWN_ITEM_INFO>> items_;
  std::deque<_DOWN_ITEM_INFO*> waiting_;
  std::vector<int64_t> stopped_;
  std::vector<intptr_t> moreThanOne_;
  platform::WindowHandle window_ = 0;
  CDownloadManager manager_;
};

TEST(MultiDownloadCheckerTest, StartsUpToTheLimitOneAtATimeAndFollowsAChangedLimit) {
  testing_support::TempFolderEnv folders;
  StartingDialog dialog(10);
  CMultiDownloadChecker checker(dialog.Window(), dialog.Manager(), 3);
  checker.Start(0);
  EXPECT_EQ(dialog.Manager().RunningCount(), 1);  // the first within the click
  ASSERT_TRUE(dialog.Pump([&] { return dialog.Manager().RunningCount() == 3; }, 5000));
  dialog.Pump([] { return false; }, 200);
  EXPECT_EQ(dialog.Manager().RunningCount(), 3);  // no fourth
  EXPECT_EQ(dialog.MoreThanOne(), (std::vector<intptr_t>{0, 0, 1}));

  checker.SetLimit(5, true);
  ASSERT_TRUE(dialog.Pump([&] { return dialog.Manager().RunningCount() == 5; }, 5000));
  // Lower: the two jobs registered last are stopped.
  checker.SetLimit(3, true);
  EXPECT_EQ(dialog.Stopped(), (std::vector<int64_t>{104, 103}));
  EXPECT_EQ(dialog.Manager().RunningCount(), 3);
  // Changed while idle: nothing starts or stops until the next start.
  checker.SetPaused(true);
  checker.SetLimit(4, false);
  dialog.Pump([] { return false; }, 200);
  EXPECT_EQ(dialog.Manager().RunningCount(), 3);
  checker.Start(0);
  ASSERT_TRUE(dialog.Pump([&] { return dialog.Manager().RunningCount() == 4; }, 5000));
  checker.Stop();
  for (int64_t key = 100; key < 110; ++key) dialog.Manager().EndDownloadJob(key, false);
}

TEST(MultiDownloadCheckerTest, APausedCheckerAsksForNothing) {
  testing_support::TempFolderEnv folders;
  StartingDialog dialog(5);
  CMultiDownloadChecker checker(dialog.Window(), dialog.Manager(), 5);
  checker.SetPaused(true);
  checker.Wake();
  dialog.Pump([] { return false; }, 300);
  EXPECT_TRUE(dialog.MoreThanOne().empty());
  checker.Stop();
}

}  // namespace
