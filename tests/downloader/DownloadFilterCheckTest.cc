// The download copy-filter check against the filter stand-in and the web-API
// stand-in: what it asks the library, what it reports, and its result code.
#include "downloader/DownloadFilterCheck.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/webapi/WebApiSettings.h"
#include "tests/fixtures/WebApiStandIn.h"
#include "tests/foundation/filter/FilterStandInFolder.h"

namespace {

constexpr char kReportPath[] = "/api/client/download_copysift.php";
constexpr char kLogPath[] = "/api/client/TALQ_Log.php";

// A single match from the library. Only kind and price vary; the fixed fields let tests trace them
// into report fields, for example right_content_id "RC-9". video_id is above the 32-bit range, so
// the report has to carry "4000000000" intact.
Json::Value Finding(int kind, int price) {
  Json::Value entry;
  entry["kind"] = kind;
  entry["cmc_hash"] = "CMC1";
  entry["right_id"] = 77;
  entry["right_content_id"] = "RC-9";
  entry["title"] = "work";
  entry["price"] = price;
  entry["price_st"] = 900;
  entry["video_id"] = Json::UInt64(4000000000);
  return entry;
}

// The form fields of a report body.
std::map<std::string, std::string> Fields(const std::string& body) {
  // Splits on '&' and the first '=' without URL decoding. A pair without '=' gets an empty value
  // and a repeated key keeps its last value, so "a=1&b" gives {a:"1", b:""}.
  std::map<std::string, std::string> fields;
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(start, end - start);
    const size_t equals = pair.find('=');
    fields[pair.substr(0, equals)] = equals == std::string::npos ? "" : pair.substr(equals + 1);
    start = end + 1;
  }
  return fields;
}

class DownloadFilterCheckTest : public ::testing::Test {
 protected:
  // Each test starts with the web server running and the filter library loaded from the folder; an
  // assert here stops the test before any case runs.
  void SetUp() override {
    ASSERT_TRUE(web_.Running()) << web_.Error();
    ASSERT_TRUE(folder_.InstallAndReady(library_));
    settings_.host = web_.Host();
    settings_.caFile = WebApiStandIn::CaFile();
    request_.local_path = u"/tmp/d/clip.mp4";
    request_.user_id = u"kim";
    request_.file_no = 101;
    request_.user_no = 4242;
    request_.purchase_idx = 7;
    // 2^32 + 3 = 4294967299; the library call shows "3", while the log keeps the full number.
    request_.board_no = (int64_t(1) << 32) + 3;  // the library sees the low 32 bits
    request_.file_size = 5000;
    request_.filter_hash = u"F1";
    request_.m1_hash = u"M1";
    request_.title = u"board";
    request_.filtering_key = u"fk";
  }

  // The stand-in's verdict for the file, and the web API's answers to the reports.
  void Given(int answer, int resultCode, const std::vector<Json::Value>& findings, const Json::Value& reports) {
    // The rule matches the request's file name. Its separate_report values 11 and 12 end the
    // SeparateReportW arguments, and "FK-1" is the filtering_key a report sends.
    Json::Value rule;
    rule["name"] = "clip.mp4";
    rule["answer"] = answer;
    rule["result_code"] = resultCode;
    rule["log"] = "scan log";
    rule["filtering_key"] = "FK-1";
    rule["separate_report"] = Json::arrayValue;
    rule["separate_report"].append(11);
    rule["separate_report"].append(12);
    rule["entries"] = Json::arrayValue;
    for (const Json::Value& finding : findings) rule["entries"].append(finding);
    Json::Value rules;
    rules["download"].append(rule);
    ASSERT_TRUE(folder_.WriteRules(Json::FastWriter().write(rules)));
    Json::Value routes;
    routes[kReportPath] = reports;
    if (reports.isArray()) {
      // The stand-in goes on counting a path's replies across route changes.
      Json::Value list(Json::arrayValue);
      // One copy of the first reply is added for each report already sent, so this call's reports
      // still meet their own replies. For example, after 3 earlier reports, Replies({"1","3"})
      // becomes ["1","1","1","1","3"], and the 5th report gets "3".
      for (size_t i = 0; i < Sent(kReportPath).size(); ++i) list.append(reports[0]);
      for (const Json::Value& reply : reports) list.append(reply);
      routes[kReportPath] = list;
    }
    // The log path always accepts, so log counts depend only on whether the check writes one.
    routes[kLogPath]["json"]["result"] = "1";
    ASSERT_TRUE(web_.SetRoutes(routes));
  }

  static Json::Value Replies(const std::vector<std::string>& results) {
    Json::Value list(Json::arrayValue);
    for (const std::string& result : results) {
      Json::Value reply;
      reply["json"]["result"] = result;
      list.append(reply);
    }
    return list;
  }

  // A check with no third argument, against the fixture's library and settings.
  int Check() { return CheckDownloadCopySift({library_, settings_, nullptr}, request_); }

  // Requests are recorded for the fixture's whole life, so the looped cases compare counts taken
  // before and after each check.
  std::vector<RecordedRequest> Sent(const char* path) const {
    std::vector<RecordedRequest> sent;
    for (const RecordedRequest& request : web_.Requests()) {
      if (request.path == path) sent.push_back(request);
    }
    return sent;
  }

  WebApiStandIn web_;
  FilterStandInFolder folder_;
  CFilterLibrary library_;
  WebApiSettings settings_;
  _FILTER_DOWN_INFO request_;
};

TEST_F(DownloadFilterCheckTest, AFileWithoutFilterHashIsAllowedWithoutAsking) {
  // With no filter hash the check returns before the library and the web API are touched.
  request_.filter_hash.clear();
  EXPECT_EQ(Check(), DOWN_SIFT_ALLOWED);
  EXPECT_TRUE(folder_.Calls("DownloadTestW").empty());
  EXPECT_EQ(web_.RequestCount(), 0u);
}

TEST_F(DownloadFilterCheckTest, ResultCodesByTheLibrarysAnswerAndTheReportsReplies) {
  // The cases run in turn on one fixture. A failed test (-5) sends nothing, and answer 19 sends
  // only the log. Replies "1", "" and "5" all let the file through, while "3" blocks it and stops
  // the reports at the second of three. A non-JSON reply and a truncated reply end the check with
  // different codes.
  const struct {
    const char* what;
    int answer;
    int findings;
    Json::Value reports;
    int code;
    size_t reportsSent;
    size_t logsSent;
  } cases[] = {
      {"the test fails", -5, 1, Replies({"1"}), DOWN_SIFT_BAD_ANSWER, 0, 0},
      {"illegally filmed: the log only", 19, 1, Replies({"1"}), DOWN_SIFT_TEST_19, 0, 1},
      {"nothing found", 0, 0, Replies({"1"}), DOWN_SIFT_ALLOWED, 0, 1},
      {"every report not blocked", 0, 3, Replies({"1", "", "5"}), DOWN_SIFT_ALLOWED, 3, 1},
      {"the second report says blocked", 0, 3, Replies({"1", "3"}), DOWN_SIFT_BLOCKED, 2, 1},
      {"a reply that is no JSON", 0, 2, [] {
         Json::Value reply;
         reply["body"] = "<html>";
         return reply;
       }(), DOWN_SIFT_BAD_ANSWER, 1, 1},
      {"a report without a whole reply", 0, 2, [] {
         Json::Value reply;
         reply["json"]["result"] = "1";
         reply["truncate"] = true;
         return reply;
       }(), DOWN_SIFT_REPORT_FAILED, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t reportsBefore = Sent(kReportPath).size();
    const size_t logsBefore = Sent(kLogPath).size();
    // Every finding is kind 2, so no separate report joins these counts.
    std::vector<Json::Value> findings(static_cast<size_t>(c.findings), Finding(2, 1200));
    Given(c.answer, 0, findings, c.reports);
    EXPECT_EQ(Check(), c.code);
    EXPECT_EQ(Sent(kReportPath).size() - reportsBefore, c.reportsSent);
    EXPECT_EQ(Sent(kLogPath).size() - logsBefore, c.logsSent);
  }
  // Checked once after all cases, so every record from every check must have been released exactly
  // once.
  EXPECT_TRUE(folder_.EachRecordReleasedOnce());
  // The library was asked with the file's data, the board's low 32 bits.
  const auto tests = folder_.Calls("DownloadTestW");
  ASSERT_FALSE(tests.empty());
  // The first two arguments are skipped; "3" is the board number's low 32 bits, and the user and
  // title come from the request.
  EXPECT_EQ(std::vector<std::string>(tests[0].begin() + 2, tests[0].end()),
            (std::vector<std::string>{"F1", "M1", "5000", "kim", "3", "board", "/tmp/d/clip.mp4"}));
  // The log goes under the board's number.
  EXPECT_EQ(Fields(Sent(kLogPath)[0].body)["file_no"], "4294967299");
}

TEST_F(DownloadFilterCheckTest, AReportCarriesTheFileTheUserAndTheMatchedWork) {
  // Result code 12 from the library comes back as nResultCode, and kind 1 as nFileGubun.
  Given(0, 12, {Finding(1, 1200)}, Replies({"1"}));
  EXPECT_EQ(Check(), DOWN_SIFT_ALLOWED);
  const auto reports = Sent(kReportPath);
  ASSERT_EQ(reports.size(), 1u);
  auto fields = Fields(reports[0].body);
  EXPECT_EQ(fields["file_no"], "101");
  EXPECT_EQ(fields["userno"], "4242");
  EXPECT_EQ(fields["purchase_idx"], "7");
  EXPECT_EQ(fields["nResultCode"], "12");
  EXPECT_EQ(fields["nFileGubun"], "1");
  EXPECT_EQ(fields["cmc_hash"], "CMC1");
  EXPECT_EQ(fields["video_id"], "4000000000");
  EXPECT_EQ(fields["video_price"], "1200");
  EXPECT_EQ(fields["video_priceSt"], "900");
  EXPECT_EQ(fields["video_priceDn"], "900");  // the same word as the stream price
  EXPECT_EQ(fields["video_right_content_id"], "RC-9");
  EXPECT_EQ(fields["filtering_key"], "FK-1");
  EXPECT_EQ(fields["video_osp_jibun"], "0");
  // Pins the whole form at 23 fields, so an added or dropped field fails here.
  EXPECT_EQ(fields.size(), 23u);
}

TEST_F(DownloadFilterCheckTest, ASeparateReportGoesOnlyForAMatchedWorkOfCode12WithAFilteringKey) {
  // Each later case changes one condition of the first case, which is the only one that makes a
  // separate report.
  const struct {
    const char* what;
    int kind;
    int resultCode;
    const char16_t* filteringKey;
    size_t separate;
  } cases[] = {
      {"kind 1, code 12, a key", 1, 12, u"fk", 1},
      {"no filtering key", 1, 12, u"", 0},
      {"another code", 1, 11, u"fk", 0},
      {"another kind", 2, 12, u"fk", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = folder_.Calls("SeparateReportW").size();
    // The condition reads the request's key; the library's "FK-1" is the same in every case.
    request_.filtering_key = c.filteringKey;
    Given(0, c.resultCode, {Finding(c.kind, 1200)}, Replies({"1"}));
    EXPECT_EQ(Check(), DOWN_SIFT_ALLOWED);
    const auto calls = folder_.Calls("SeparateReportW");
    ASSERT_EQ(calls.size() - before, c.separate);
    if (c.separate) {
      // The result's handle, 0, the right content id, the price, the user, the token, values 10 and 11.
      EXPECT_EQ(std::vector<std::string>(calls.back().begin() + 1, calls.back().end()),
                (std::vector<std::string>{"0", "RC-9", "1200", "kim", "token-ok", "11", "12"}));
    }
  }
}

}  // namespace
