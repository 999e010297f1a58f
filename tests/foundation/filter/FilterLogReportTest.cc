/*
 * Checks that SendTalqLog posts a file number and a log text as a form body to the log route of a
 * web server run by the test. The number is sent as plain decimal and a null log as an empty
 * value. Other text is form-encoded in the servers' code page. Each call makes one request, in
 * call order.
 */
#include "foundation/filter/FilterLogReport.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fixtures/WebApiStandIn.h"
#include "tests/foundation/webapi/RecordingJobOwner.h"

namespace {

TEST(FilterLogReportTest, PostsTheNumberAndTheLogTextInTheServersCodePage) {
  WebApiStandIn server;
  ASSERT_TRUE(server.Running()) << server.Error();
  ASSERT_TRUE(server.SetRoutes(R"({"/api/client/TALQ_Log.php": {"json": {"result": "true"}}})"));
  const WebApiSettings settings = StandInSettings(server);

  const struct {
    int64_t number;
    const char16_t* log;
    std::string body;
  } cases[] = {
      {1234, u"abc", "file_no=1234&talq_log=abc"},
      {-5, nullptr, "file_no=-5&talq_log="},
      // Field separators, line breaks and Hangul (B0A1 in the code page) stay inside the value.
      {9007199254740993, u"\uAC00 a&b=c\r\n", "file_no=9007199254740993&talq_log=%B0%A1+a%26b%3Dc%0D%0A"},
  };
  for (const auto& c : cases) {
    // The requests are read right after this loop, so each call must have finished its POST before
    // it returns.
    SendTalqLog(settings, nullptr, c.number, c.log);
  }
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "POST");
    EXPECT_EQ(requests[i].target, "/api/client/TALQ_Log.php");
    EXPECT_EQ(requests[i].body, cases[i].body);
  }
}

}  // namespace
