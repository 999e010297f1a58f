// Test owner of a CWebController: copies every answer (the block is freed once Send
// returns) and lets a test wait for them with a bound. Also the settings that reach
// the web-API stand-in, and the jobs of every kind with the answers they give when
// they fail.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/webapi/WebController.h"
#include "tests/fixtures/WebApiStandIn.h"

class RecordingJobOwner : public WebJobOwner {
 public:
  struct Answer {
    uint32_t message = 0;
    std::shared_ptr<WebJobBlock> block;  // a copy of the job's block
  };

  void Send(uint32_t message, void* block) override {
    Answer answer{message, Copy(message, block)};
    if (duringSend) duringSend(message, answers_.size());
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(std::move(answer));
    changed_.notify_all();
  }

  bool WaitFor(size_t count, uint32_t timeoutMs = 20000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return answers_.size() >= count; });
  }

  std::vector<Answer> Answers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
  }

  // The block of answer `index`, as the type its message carries.
  template <typename Block>
  Block BlockAt(size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto* block = index < answers_.size() ? dynamic_cast<const Block*>(answers_[index].block.get()) : nullptr;
    return block ? *block : Block{};
  }

  // Runs inside Send on the controller's thread (message, answers before this one);
  // set before the first job is posted.
  std::function<void(uint32_t, size_t)> duringSend;

 private:
  static std::shared_ptr<WebJobBlock> Copy(uint32_t message, void* block) {
    switch (message) {
      case WM_LOGIN_RESULT:
        return std::make_shared<_LOGIN_INFO>(*static_cast<_LOGIN_INFO*>(block));
      case WM_UPLOAD_LIST_RESULT:
        return std::make_shared<_UPLOAD_LIST_INFO>(*static_cast<_UPLOAD_LIST_INFO*>(block));
      case WM_UPLOAD_INFO_RESULT:
        return std::make_shared<_UPLOAD_SERVER_INFO>(*static_cast<_UPLOAD_SERVER_INFO*>(block));
      case WM_DOWNLOAD_LIST_RESULT:
        return std::make_shared<_DOWNLOAD_LIST_INFO>(*static_cast<_DOWNLOAD_LIST_INFO*>(block));
      case WM_DOWNLOAD_INFO_RESULT:
        return std::make_shared<_DOWNLOAD_SERVER_INFO>(*static_cast<_DOWNLOAD_SERVER_INFO*>(block));
      default:
        return nullptr;
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Answer> answers_;
};

inline WebApiSettings StandInSettings(const WebApiStandIn& server) {
  WebApiSettings settings;
  settings.host = server.Host();
  settings.caFile = WebApiStandIn::CaFile();
  return settings;
}

// Posts one job of each kind that runs: login, upload list, upload info, upload end,
// download list, download info.
inline void PostOneJobOfEveryKind(CWebController& controller) {
  ASSERT_TRUE(controller.AddJob(JOB_LOGIN, std::make_unique<_LOGIN_INFO>()));
  ASSERT_TRUE(controller.AddJob(JOB_UPLOAD_LIST, std::make_unique<_UPLOAD_LIST_INFO>()));
  ASSERT_TRUE(controller.AddJob(JOB_UPLOAD_INFO, std::make_unique<_UPLOAD_SERVER_INFO>()));
  ASSERT_TRUE(controller.AddJob(JOB_UPLOAD_END, std::make_unique<_TRANSFER_END_INFO>()));
  ASSERT_TRUE(controller.AddJob(JOB_DOWNLOAD_LIST, std::make_unique<_DOWNLOAD_LIST_INFO>()));
  ASSERT_TRUE(controller.AddJob(JOB_DOWNLOAD_INFO, std::make_unique<_DOWNLOAD_SERVER_INFO>()));
}

// Expects exactly the five answers of PostOneJobOfEveryKind, in order, each with the
// values of a failed request and nothing of a reply.
inline void ExpectFailedAnswersOfEveryKind(RecordingJobOwner& owner) {
  std::vector<uint32_t> messages;
  for (const auto& answer : owner.Answers()) messages.push_back(answer.message);
  EXPECT_EQ(messages, (std::vector<uint32_t>{WM_LOGIN_RESULT, WM_UPLOAD_LIST_RESULT, WM_UPLOAD_INFO_RESULT,
                                             WM_DOWNLOAD_LIST_RESULT, WM_DOWNLOAD_INFO_RESULT}));
  const auto login = owner.BlockAt<_LOGIN_INFO>(0);
  EXPECT_EQ(login.result, LOGIN_FAILED);
  EXPECT_EQ(login.user_no, 0);
  const auto uploadList = owner.BlockAt<_UPLOAD_LIST_INFO>(1);
  EXPECT_EQ(uploadList.result, LIST_FAILED);
  EXPECT_EQ(uploadList.title, u"");
  EXPECT_TRUE(uploadList.entries.empty());
  const auto uploadInfo = owner.BlockAt<_UPLOAD_SERVER_INFO>(2);
  EXPECT_EQ(uploadInfo.err_code, 0);
  EXPECT_EQ(uploadInfo.ftp_ip, "");
  EXPECT_EQ(uploadInfo.ftp_port, 0);
  EXPECT_EQ(uploadInfo.ftp_id, "");
  EXPECT_EQ(uploadInfo.ftp_pwd, "");
  const auto downloadList = owner.BlockAt<_DOWNLOAD_LIST_INFO>(3);
  EXPECT_EQ(downloadList.result, LIST_FAILED);
  EXPECT_EQ(downloadList.title, u"");
  EXPECT_EQ(downloadList.pay_date, u"");
  EXPECT_TRUE(downloadList.entries.empty());
  const auto downloadInfo = owner.BlockAt<_DOWNLOAD_SERVER_INFO>(4);
  EXPECT_EQ(downloadInfo.err_code, 0);
  EXPECT_EQ(downloadInfo.ftp_ip, "");
  EXPECT_EQ(downloadInfo.ftp_port, 0);
}
