#include "foundation/filter/FilteringQueue.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/filter/UploadFilterCheck.h"
#include "platform/messages/MessageLoop.h"
#include "platform/Utf.h"
#include "platform/messages/Window.h"
#include "tests/fixtures/WebApiStandIn.h"
#include "tests/foundation/filter/FilterStandInFolder.h"
#include "tests/foundation/webapi/RecordingJobOwner.h"

namespace {

using Clock = std::chrono::steady_clock;
using Call = FilterStandInFolder::Call;
using Files = std::vector<std::pair<std::string, int64_t>>;  // name, file number

// A window of the test's thread, standing for the upload dialog: keeps the codes of
// the filter results it is sent, in arrival order.
class ResultWindow {
 public:
  // `onResult` runs inside the handler, before the result is kept.
  explicit ResultWindow(std::function<void()> onResult = nullptr) : onResult_(std::move(onResult)) {
    window_ = platform::CreateWindow("", [this](const platform::Message& m) -> intptr_t {
      if (m.message != WM_FILTER_RESULT) return 0;
      if (onResult_) onResult_();
      onOwnThread_ = onOwnThread_ && std::this_thread::get_id() == thread_;
      codes_.push_back(static_cast<int>(m.wParam));
      lParamsZero_ = lParamsZero_ && m.lParam == 0;
      return 0;
    });
  }
  ~ResultWindow() { platform::DestroyWindow(window_); }
  ResultWindow(const ResultWindow&) = delete;
  ResultWindow& operator=(const ResultWindow&) = delete;

  platform::WindowHandle Handle() const { return window_; }
  const std::vector<int>& Codes() const { return codes_; }
  bool OnOwnThread() const { return onOwnThread_; }
  bool LParamsZero() const { return lParamsZero_; }

  // Handles this thread's messages until `count` results have come, for up to 20 s.
  bool WaitForResults(size_t count) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (codes_.size() < count && Clock::now() < deadline) {
      platform::WaitForFdHandlingSentMessages(platform::MessageFd(), 20);
      platform::HandleDueMessages();
    }
    return codes_.size() >= count;
  }

 private:
  const std::thread::id thread_ = std::this_thread::get_id();
  std::function<void()> onResult_;
  platform::WindowHandle window_ = 0;
  std::vector<int> codes_;
  bool onOwnThread_ = true;
  bool lParamsZero_ = true;
};

// Destroys the queue on the calling thread, the owner of the result window. The
// queue's thread may be waiting in a send to that window, so the destructor must keep
// serving sends; should it not, fail rather than hang.
void DestroyServingSends(std::unique_ptr<CFilteringQueue>& queue) {
  std::promise<void> destroyed;
  std::thread watchdog([done = destroyed.get_future()] {
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      std::fputs("the filtering queue's destruction did not serve the send to its window\n", stderr);
      std::_Exit(1);
    }
  });
  queue.reset();
  destroyed.set_value();
  watchdog.join();
}

class FilteringQueueTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Running()) << server_.Error();
    ASSERT_TRUE(folder_.InstallAndReady(library_));
  }

  // Upload rules: each file name with the library's answer and the kinds it finds.
  void WriteRules(const std::vector<std::tuple<std::string, int, std::vector<int>>>& files) {
    Json::Value rules;
    for (const auto& [name, answer, kinds] : files) {
      Json::Value rule;
      rule["name"] = name;
      rule["answer"] = answer;
      rule["log"] = "log of " + name;
      rule["entries"] = Json::arrayValue;
      for (int kind : kinds) rule["entries"].append(Json::Value(Json::objectValue))["kind"] = kind;
      rules["upload"].append(rule);
    }
    ASSERT_TRUE(folder_.WriteRules(Json::FastWriter().write(rules)));
  }

  // Routes of the log and of the report, whose answer is `report`.
  void Serve(const Json::Value& report) {
    Json::Value routes;
    routes["/api/client/TALQ_Log.php"]["json"]["result"] = "true";
    routes["/api/client/upload_copysift.php"] = report;
    ASSERT_TRUE(server_.SetRoutes(routes));
  }

  // A request for a file of that name, made in the test's folder.
  _FILTER_UP_INFO Request(const std::string& name, int64_t fileNo) {
    const std::string path = folder_.Root() + "/" + name;
    std::ofstream(path) << name;
    _FILTER_UP_INFO request;
    request.path = platform::Utf8ToUtf16(path);
    request.user_id = u"user01";
    request.category = u"movie";
    request.file_no = fileNo;
    return request;
  }

  std::vector<std::string> FileNumbersTested() const {
    std::vector<std::string> numbers;
    for (const Call& test : folder_.Calls("UploadTestW")) numbers.push_back(test.at(2));
    return numbers;
  }


  std::unique_ptr<CFilteringQueue> NewQueue(const WebApiSettings& settings, const ResultWindow& window) {
    auto queue = std::make_unique<CFilteringQueue>(library_, settings);
    queue->SetTargetWindow(window.Handle());
    return queue;
  }

  WebApiStandIn server_;
  FilterStandInFolder folder_;
  CFilterLibrary library_;
};

TEST_F(FilteringQueueTest, FilesAreCheckedInQueueOrderEachAnsweredBeforeTheNextStarts) {
  WriteRules({{"a.bin", 18, {}}, {"b.bin", -1, {}}, {"c.bin", 19, {}}, {"d.bin", 0, {3}}});
  Json::Value report;
  report["json"]["result"] = "1";
  Serve(report);
  std::vector<size_t> testsWhenAnswered;
  ResultWindow window([&] {
    // Slow handling: a queue that did not wait for it would have started the next check.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    testsWhenAnswered.push_back(folder_.Calls("UploadTestW").size());
  });
  ASSERT_NE(window.Handle(), 0);
  auto queue = NewQueue(StandInSettings(server_), window);
  for (const auto& [name, fileNo] : Files{{"a.bin", 1}, {"b.bin", 2}, {"c.bin", 3}, {"d.bin", 4}}) {
    ASSERT_TRUE(queue->Push(Request(name, fileNo)));
  }

  ASSERT_TRUE(window.WaitForResults(4));
  DestroyServingSends(queue);
  EXPECT_EQ(window.Codes(), (std::vector<int>{UPLOAD_SIFT_TEST_18, UPLOAD_SIFT_TEST_FAILED, UPLOAD_SIFT_TEST_19,
                                              UPLOAD_SIFT_ALLOWED}));
  EXPECT_EQ(testsWhenAnswered, (std::vector<size_t>{1, 2, 3, 4}));
  EXPECT_EQ(FileNumbersTested(), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_TRUE(window.OnOwnThread());
  EXPECT_TRUE(window.LParamsZero());
  EXPECT_TRUE(folder_.EachRecordReleasedOnce());
}

TEST_F(FilteringQueueTest, DestructionFinishesTheRunningCheckAndDropsThePendingOnes) {
  WriteRules({{"a.bin", 0, {1}}, {"b.bin", 0, {1}}, {"c.bin", 0, {1}}});
  Json::Value slowReport;
  slowReport["delay_ms"] = 400;
  slowReport["json"]["result"] = "2";
  Serve(slowReport);
  ResultWindow window;
  ASSERT_NE(window.Handle(), 0);
  auto queue = NewQueue(StandInSettings(server_), window);
  for (const auto& [name, fileNo] : Files{{"a.bin", 1}, {"b.bin", 2}, {"c.bin", 3}}) {
    ASSERT_TRUE(queue->Push(Request(name, fileNo)));
  }
  // The first file's log and report have gone out; its answer is on its way.
  ASSERT_TRUE(server_.WaitForRequests(2, 10000));

  DestroyServingSends(queue);
  EXPECT_EQ(window.Codes(), std::vector<int>{UPLOAD_SIFT_REFUSED});
  EXPECT_EQ(FileNumbersTested(), std::vector<std::string>{"1"});
  EXPECT_EQ(server_.RequestCount(), 2u);
  EXPECT_TRUE(folder_.EachRecordReleasedOnce());
}

TEST_F(FilteringQueueTest, DestructionCancelsAReportThatHangsOnceTheGraceHasPassed) {
  WriteRules({{"a.bin", 0, {1}}, {"b.bin", 0, {1}}});
  Json::Value hungReport;
  hungReport["hang"] = true;
  Serve(hungReport);
  WebApiSettings settings = StandInSettings(server_);
  settings.lowSpeedSeconds = 60;
  settings.stopGraceMs = 300;
  ResultWindow window;
  ASSERT_NE(window.Handle(), 0);
  auto queue = NewQueue(settings, window);
  ASSERT_TRUE(queue->Push(Request("a.bin", 1)));
  ASSERT_TRUE(queue->Push(Request("b.bin", 2)));
  ASSERT_TRUE(server_.WaitForRequests(2, 10000));

  testing::internal::CaptureStdout();
  const auto start = Clock::now();
  DestroyServingSends(queue);
  const auto took = Clock::now() - start;
  testing::internal::GetCapturedStdout();
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::seconds(5));
  // The cancelled report reads as no reply; the pending file is never checked.
  EXPECT_EQ(window.Codes(), std::vector<int>{UPLOAD_SIFT_BAD_REPLY});
  EXPECT_EQ(FileNumbersTested(), std::vector<std::string>{"1"});
  EXPECT_TRUE(folder_.EachRecordReleasedOnce());
}

}  // namespace
