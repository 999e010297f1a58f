/*
 * Exercises CWebController, which takes jobs through AddJob, runs them in order against a local
 * WebApiStandIn server and hands each answer to an owner. The owner is either a RecordingJobOwner
 * or a platform window set with SetTargetWindow. The fixture gives the server success replies for
 * the four scripts these tests use and reads back the request paths in arrival order. The tests
 * cover ordering, dropped or mismatched jobs, runners that throw and running with no owner. They
 * also cover shutdown: queued jobs are discarded, a hung request is cut off after stopGraceMs, and
 * a stop from the owner's thread still lets a pending send finish.
 */
#include "foundation/webapi/WebController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages/MessageLoop.h"
#include "platform/messages/Window.h"
#include "tests/fixtures/WebApiStandIn.h"
#include "tests/foundation/webapi/RecordingJobOwner.h"
#include "tests/platform/TempFolderEnv.h"

namespace {

using Clock = std::chrono::steady_clock;

class WebControllerTest : public testing::Test {
 protected:
  void SetUp() override {
    // If the server could not start, Error tells why and no test can proceed.
    ASSERT_TRUE(server_.Running()) << server_.Error();
    Json::Value routes;
    // Each route answers with a JSON body whose result field is the text "true", which the jobs
    // read as success.
    routes["/api/client/auth_login.php"]["json"]["result"] = "true";
    routes["/api/client/upload_list.php"]["json"]["result"] = "true";
    routes["/api/client/upload_info.php"]["json"]["result"] = "true";
    routes["/api/client/upload_end.php"]["json"]["result"] = "true";
    ASSERT_TRUE(server_.SetRoutes(routes));
  }

  // Copies just the path of every request the server recorded, in arrival order, so tests can
  // compare the sequence of scripts hit.
  std::vector<std::string> RequestedPaths() {
    std::vector<std::string> paths;
    for (const auto& request : server_.Requests()) paths.push_back(request.path);
    return paths;
  }

  WebApiStandIn server_;
  RecordingJobOwner owner_;
};

TEST_F(WebControllerTest, JobsRunInPostingOrderEachAfterThePreviousAnswerIsHandled) {
  // Holds the server's request count at each answer. With strictly sequential jobs it reads 1, 2,
  // 3, showing that no later request began while a handler slept.
  std::vector<size_t> requestsDuringAnswer;
  std::atomic<bool> posted{false};
  // Held by pointer so the handler lambda can reach a controller created after it, and so reset
  // can stop the controller at a chosen point.
  std::unique_ptr<CWebController> controller;
  owner_.duringSend = [&](uint32_t message, size_t index) {
    // Slow handlers: the next job must still wait for this one to return.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    requestsDuringAnswer.push_back(server_.RequestCount());
    // An answer's handler may post the next job; it runs after the ones queued before it.
    if (message == WM_LOGIN_RESULT && index == 0) {
      // AddJob is called from inside the answer handler; posted records that this nested add was
      // accepted.
      posted = controller->AddJob(JOB_UPLOAD_END, std::make_unique<_TRANSFER_END_INFO>());
    }
  };
  controller = std::make_unique<CWebController>(StandInSettings(server_));
  controller->SetOwner(&owner_);
  ASSERT_TRUE(controller->AddJob(JOB_LOGIN, std::make_unique<_LOGIN_INFO>()));
  ASSERT_TRUE(controller->AddJob(JOB_UPLOAD_LIST, std::make_unique<_UPLOAD_LIST_INFO>()));
  ASSERT_TRUE(controller->AddJob(JOB_UPLOAD_INFO, std::make_unique<_UPLOAD_SERVER_INFO>()));
  // Three answers are awaited, not four, because the upload end job sends no answer; its request
  // is awaited instead as the server's fourth.
  ASSERT_TRUE(owner_.WaitFor(3));
  ASSERT_TRUE(server_.WaitForRequests(4, 10000));
  // Resetting stops the controller before the checks, so no further answer can arrive while they
  // read owner_.
  controller.reset();

  EXPECT_TRUE(posted);
  const auto answers = owner_.Answers();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].message, WM_LOGIN_RESULT);
  EXPECT_EQ(answers[1].message, WM_UPLOAD_LIST_RESULT);
  EXPECT_EQ(answers[2].message, WM_UPLOAD_INFO_RESULT);
  EXPECT_EQ(requestsDuringAnswer, (std::vector<size_t>{1, 2, 3}));
  // The upload end posted during the first answer lands after the two jobs queued before it, as
  // the last path.
  EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"/api/client/auth_login.php", "/api/client/upload_list.php",
                                                        "/api/client/upload_info.php", "/api/client/upload_end.php"}));
}

TEST_F(WebControllerTest, DroppedJobTypesMakeNoRequestAndNoAnswer) {
  // AddJob accepts every one of these jobs; a drop shows only in that no request and no answer
  // follow.
  CWebController controller(StandInSettings(server_));
  controller.SetOwner(&owner_);
  // A download end job makes no request here.
  ASSERT_TRUE(controller.AddJob(JOB_DOWNLOAD_END, std::make_unique<_TRANSFER_END_INFO>()));
  // An unknown job type number.
  ASSERT_TRUE(controller.AddJob(999, std::make_unique<_LOGIN_INFO>()));
  // A null block.
  ASSERT_TRUE(controller.AddJob(JOB_LOGIN, nullptr));
  // A block of another type than its job's would be misread by the owner.
  ASSERT_TRUE(controller.AddJob(JOB_LOGIN, std::make_unique<_TRANSFER_END_INFO>()));
  ASSERT_TRUE(controller.AddJob(JOB_UPLOAD_LIST, std::make_unique<_LOGIN_INFO>()));
  ASSERT_TRUE(controller.AddJob(JOB_LOGIN, std::make_unique<_LOGIN_INFO>()));  // the marker
  // Jobs run in order, so the marker's answer arriving means every earlier job has been handled;
  // the single path and single answer then show that the others were dropped.
  ASSERT_TRUE(owner_.WaitFor(1));

  EXPECT_EQ(RequestedPaths(), std::vector<std::string>{"/api/client/auth_login.php"});
  ASSERT_EQ(owner_.Answers().size(), 1u);
  EXPECT_EQ(owner_.BlockAt<_LOGIN_INFO>(0).result, LOGIN_OK);
}

TEST_F(WebControllerTest, AJobThatThrowsAnswersOnceAsAFailedRequestAndTheNextJobsRun) {
  // Each job fills its block as a good reply would, then throws midway.
  WebJobRunners runners;
  runners.login = [](const WebJobContext&, _LOGIN_INFO& block) {
    block.result = LOGIN_OK;
    block.user_no = 7;
    throw std::runtime_error("midway");
  };
  runners.uploadEnd = [](const WebJobContext&, const _TRANSFER_END_INFO&) { throw std::runtime_error("midway"); };
  runners.uploadList = [](const WebJobContext&, _UPLOAD_LIST_INFO& block) {
    block.result = UPLOAD_LIST_OK;
    block.title = u"board";
    block.entries.resize(2);
    // bad_alloc is a different std::exception from runtime_error, so the controller's handling
    // must cover it as well.
    throw std::bad_alloc();
  };
  runners.uploadInfo = [](const WebJobContext&, _UPLOAD_SERVER_INFO& block) {
    block.err_code = 1;
    block.ftp_ip = "10.0.0.1";
    block.ftp_port = 21;
    block.ftp_id = "user";
    block.ftp_pwd = "secret";
    throw std::runtime_error("midway");
  };
  runners.downloadList = [](const WebJobContext&, _DOWNLOAD_LIST_INFO& block) {
    block.result = DOWNLOAD_LIST_OK;
    block.title = u"board";
    block.pay_date = u"2024-01-01";
    block.entries.resize(2);
    throw 42;  // not even a std::exception
  };
  runners.downloadInfo = [](const WebJobContext&, _DOWNLOAD_SERVER_INFO& block) {
    block.err_code = 1;
    block.ftp_ip = "10.0.0.1";
    block.ftp_port = 21;
    throw std::runtime_error("midway");
  };
  // These lambdas replace the usual request code for each job type, and none of them uses the
  // context.
  CWebController controller(StandInSettings(server_), runners);
  controller.SetOwner(&owner_);
  PostOneJobOfEveryKind(controller);  // the upload end among them answers nothing
  // Five answers: one for every kind except the upload end, which answers nothing.
  ASSERT_TRUE(owner_.WaitFor(5));
  controller.Stop();  // every job has run: no answer can follow

  ExpectFailedAnswersOfEveryKind(owner_);
}

TEST_F(WebControllerTest, WithoutAnOwnerJobsStillRunTheirRequests) {
  CWebController controller(StandInSettings(server_));
  ASSERT_TRUE(controller.AddJob(JOB_LOGIN, std::make_unique<_LOGIN_INFO>()));
  ASSERT_TRUE(controller.AddJob(JOB_UPLOAD_LIST, std::make_unique<_UPLOAD_LIST_INFO>()));
  // With no owner set, the jobs' requests still reach the server; the test only waits for both to
  // arrive.
  EXPECT_TRUE(server_.WaitForRequests(2, 10000));
}

TEST_F(WebControllerTest, StoppingDiscardsQueuedJobsAndCancelsAHungRequestAfterItsGrace) {
  Json::Value routes;
  // The login route hangs, so the server never replies and the first job stays in flight until the
  // stop.
  routes["/api/client/auth_login.php"]["hang"] = true;
  routes["/api/client/upload_list.php"]["json"]["result"] = "true";
  ASSERT_TRUE(server_.SetRoutes(routes));
  WebApiSettings settings = StandInSettings(server_);
  // A 60 second low-speed limit keeps the transfer from giving up on its own during the test, so
  // only the 300 ms stop grace can end it.
  settings.lowSpeedSeconds = 60;
  settings.stopGraceMs = 300;

  auto controller = std::make_unique<CWebController>(settings);
  controller->SetOwner(&owner_);
  ASSERT_TRUE(controller->AddJob(JOB_LOGIN, std::make_unique<_LOGIN_INFO>()));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(controller->AddJob(JOB_UPLOAD_LIST, std::make_unique<_UPLOAD_LIST_INFO>()));
  // Waiting for the first request makes sure the login is in flight before the stop, with the five
  // upload list jobs still queued behind it.
  ASSERT_TRUE(server_.WaitForRequests(1, 10000));

  // Stdout is captured to keep the failed request's printed line out of the test output; its text
  // is not checked.
  testing::internal::CaptureStdout();
  const auto start = Clock::now();
  controller.reset();
  const auto took = Clock::now() - start;
  testing::internal::GetCapturedStdout();
  // At least 250 ms shows that the stop waited most of the 300 ms grace before cancelling. Under 5
  // s shows that it did not wait for the hung reply.
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::seconds(5));

  // This pause gives any queued job that ran after the stop time to reach the server before the
  // paths are read.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(RequestedPaths(), std::vector<std::string>{"/api/client/auth_login.php"});
  // The running job ends as a failed request; the queued ones never answer.
  ASSERT_EQ(owner_.Answers().size(), 1u);
  EXPECT_EQ(owner_.BlockAt<_LOGIN_INFO>(0).result, LOGIN_FAILED);
}

TEST_F(WebControllerTest, StoppingLetsARequestInFlightFinishWithinTheGrace) {
  Json::Value routes;
  // The reply is delayed 400 ms, so it is still pending when the controller is reset.
  routes["/api/client/auth_login.php"]["delay_ms"] = 400;
  routes["/api/client/auth_login.php"]["json"]["result"] = "true";
  ASSERT_TRUE(server_.SetRoutes(routes));

  auto controller = std::make_unique<CWebController>(StandInSettings(server_));
  controller->SetOwner(&owner_);
  ASSERT_TRUE(controller->AddJob(JOB_LOGIN, std::make_unique<_LOGIN_INFO>()));
  ASSERT_TRUE(controller->AddJob(JOB_UPLOAD_END, std::make_unique<_TRANSFER_END_INFO>()));
  ASSERT_TRUE(server_.WaitForRequests(1, 10000));
  // The controller is reset while the login reply is pending. The login still completes with
  // LOGIN_OK, but the queued upload end is discarded, so only one request reaches the server.
  controller.reset();

  ASSERT_EQ(owner_.Answers().size(), 1u);
  EXPECT_EQ(owner_.BlockAt<_LOGIN_INFO>(0).result, LOGIN_OK);
  EXPECT_EQ(server_.RequestCount(), 1u);
}

// A window of the test's thread that keeps the login results it is sent.
class LoginResultWindow {
 public:
  // The handler records the login result read from the block whose address arrives in wParam. It
  // also notes whether every delivery happened on the thread that built the window.
  LoginResultWindow() {
    window_ = platform::CreateWindow("", [this](const platform::Message& m) -> intptr_t {
      if (m.message == WM_LOGIN_RESULT) {
        // Once false it stays false, so a single delivery on another thread is enough to fail
        // OnOwnThread.
        onOwnThread_ = onOwnThread_ && std::this_thread::get_id() == thread_;
        // Only the result is copied out; the block pointer is not kept past the call.
        results_.push_back(reinterpret_cast<const _LOGIN_INFO*>(m.wParam)->result);
      }
      return 0;
    });
  }
  ~LoginResultWindow() { platform::DestroyWindow(window_); }

  platform::WindowHandle Handle() const { return window_; }
  const std::vector<int32_t>& Results() const { return results_; }
  bool OnOwnThread() const { return onOwnThread_; }

 private:
  // Initialised at construction, so it names the thread that created the window.
  const std::thread::id thread_ = std::this_thread::get_id();
  platform::WindowHandle window_ = 0;
  std::vector<int32_t> results_;
  bool onOwnThread_ = true;
};

TEST_F(WebControllerTest, AnswersReachTheTargetWindowOnItsOwnThread) {
  testing_support::TempFolderEnv folders;
  LoginResultWindow owner;
  ASSERT_NE(owner.Handle(), 0);
  CWebController controller(StandInSettings(server_));
  // With a target window instead of an owner, answers arrive as messages to the window, and they
  // are handled only when this thread pumps them.
  controller.SetTargetWindow(owner.Handle());
  ASSERT_TRUE(controller.AddJob(JOB_LOGIN, std::make_unique<_LOGIN_INFO>()));

  const auto deadline = Clock::now() + std::chrono::seconds(20);
  // This thread must pump, because HandleDueMessages dispatches pending messages to the window and
  // nothing is recorded without it. The 20 s deadline ends the loop if no result comes.
  while (owner.Results().empty() && Clock::now() < deadline) {
    platform::HandleDueMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(owner.Results(), std::vector<int32_t>{LOGIN_OK});
  EXPECT_TRUE(owner.OnOwnThread());
}

TEST_F(WebControllerTest, TheOwnerThreadCanStopTheControllerWhileAnAnswerIsOnItsWay) {
  testing_support::TempFolderEnv folders;
  Json::Value routes;
  // The 300 ms delay makes the stop begin while the reply is still on its way.
  routes["/api/client/auth_login.php"]["delay_ms"] = 300;
  routes["/api/client/auth_login.php"]["json"]["result"] = "true";
  ASSERT_TRUE(server_.SetRoutes(routes));
  LoginResultWindow owner;
  ASSERT_NE(owner.Handle(), 0);

  auto controller = std::make_unique<CWebController>(StandInSettings(server_));
  controller->SetTargetWindow(owner.Handle());
  ASSERT_TRUE(controller->AddJob(JOB_LOGIN, std::make_unique<_LOGIN_INFO>()));
  ASSERT_TRUE(server_.WaitForRequests(1, 10000));
  // The worker's send waits for this thread, which waits for the worker: the stop
  // must serve the send to end. Should it not, fail rather than hang.
  std::promise<void> stopped;
  // The watchdog runs on its own thread and ends the process with a message if the reset takes 20
  // s, since a deadlock would otherwise hang the whole run.
  std::thread watchdog([done = stopped.get_future()] {
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      std::fputs("the controller's stop did not serve the send to its owner's window\n", stderr);
      // _Exit ends the process at once without running destructors, which could themselves block
      // on the stuck controller.
      std::_Exit(1);
    }
  });
  const auto start = Clock::now();
  controller.reset();
  stopped.set_value();
  watchdog.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  // The login result is still delivered, so the stop handled the pending send rather than dropping
  // it.
  EXPECT_EQ(owner.Results(), std::vector<int32_t>{LOGIN_OK});
}

}  // namespace
