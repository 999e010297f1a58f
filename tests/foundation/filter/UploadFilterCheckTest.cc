/*
 * Runs CheckUploadCopySift against the test filter library, which answers from written rules, and
 * against a web server run by the test. Each case writes one upload rule saying what the library
 * answers and which findings it returns, sets the routes, checks a small file and compares the
 * returned code and the POSTs made. Some library outcomes stop before any request, some send only
 * the log, and the rest also send a report built from the first finding. For those, the service's
 * reply then picks the code. Each test also checks the library's call journal, so that every
 * result record went back exactly once.
 */
#include "foundation/filter/UploadFilterCheck.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/Utf.h"
#include "tests/fixtures/WebApiStandIn.h"
#include "tests/foundation/filter/FilterStandInFolder.h"
#include "tests/foundation/webapi/RecordingJobOwner.h"

namespace {

using Call = FilterStandInFolder::Call;
using Request = std::pair<std::string, std::string>;  // path, body

constexpr char kLogPath[] = "/api/client/TALQ_Log.php";
constexpr char kReportPath[] = "/api/client/upload_copysift.php";

// 2^32 + 5: the library sees only the low 32 bits, the service the whole number.
constexpr int64_t kFileNo = 4294967301;
// This is kFileNo in decimal. The service receives the whole number in both the log and the
// report, while the library's journal shows only 5.
constexpr char kFileNoText[] = "4294967301";
// MD5 of "abc", the test file's content.
constexpr char kContentMd5[] = "900150983cd24fb0d6963f7d28e17f72";

// A finding with every field the report can carry; `kind` decides which it does carry.
Json::Value Finding(int kind) {
  Json::Value entry;
  entry["kind"] = kind;
  entry["cmc_hash"] = "CMC0001";
  entry["m1_hash"] = "M1ABC";
  entry["right_id"] = 77;
  entry["right_name"] = "Studio A";
  entry["right_content_id"] = "RC-9";
  entry["title"] = "\xEA\xB0\x80\xEB\x82\x98 & Co";  // 가나: B0A1 B3AA in the servers' code page
  entry["channel"] = "ch7";
  entry["onair_date"] = "2024-05-01";
  entry["grade"] = 15;
  entry["price"] = 1200;
  entry["price_st"] = 900;
  entry["video_id"] = Json::UInt64(4000000000);  // above the signed 32-bit range
  return entry;
}

// The upload rule for the test file: the library's answer and its findings.
Json::Value Rule(int answer, const std::vector<int>& kinds) {
  Json::Value rule;
  rule["name"] = "clip.mp4";
  rule["answer"] = answer;
  // Comes back in the report as nResultCode=12.
  rule["result_code"] = 12;
  // The space and the ampersand show the form encoding in kLogBody: '+' for the space and %26 for
  // '&'.
  rule["log"] = "scan log & more";
  rule["filtering_key"] = "FK-1";
  rule["entries"] = Json::arrayValue;
  for (int kind : kinds) rule["entries"].append(Finding(kind));
  return rule;
}

Json::Value JsonReply(const Json::Value& body) {
  Json::Value reply;
  reply["json"] = body;
  return reply;
}
Json::Value TextReply(const std::string& body, int status = 200) {
  Json::Value reply;
  reply["status"] = status;
  reply["body"] = body;
  return reply;
}

const std::string kLogBody = std::string("file_no=") + kFileNoText + "&talq_log=scan+log+%26+more";
// Fields every report carries, in the sorted order the expected bodies use. m10_hash is the MD5 of
// the file's content, which the rule does not supply.
const std::string kCommonFields = std::string("cmc_hash=CMC0001&file_no=") + kFileNoText +
                                  "&filtering_key=FK-1&m10_hash=" + kContentMd5 + "&m1_hash=M1ABC";
// A kind-1 finding adds the video fields. They carry the rule's values and price_st under both
// video_priceDn and video_priceSt. The kfpa and osp fields, which the finding lacks, are zeros.
// The title is encoded in the servers' code page.
const std::string kKind1Report = kCommonFields +
                                 "&nFileGubun=1&nResultCode=12&video_cha=ch7&video_grade=15&video_id=4000000000"
                                 "&video_kfpa_content_id=0&video_kfpa_seq_no=0&video_onair_date=2024-05-01"
                                 "&video_osp_etc=0&video_osp_jibun=0&video_price=1200&video_priceDn=900"
                                 "&video_priceSt=900&video_right_content_id=RC-9&video_right_id=77"
                                 "&video_right_name=Studio+A&video_title=%B0%A1%B3%AA+%26+Co";
// Any other kind carries only the common fields, with the kind as nFileGubun.
const std::string kKind3Report = kCommonFields + "&nFileGubun=3";

class UploadFilterCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Running()) << server_.Error();
    ASSERT_TRUE(folder_.InstallAndReady(library_));
    // The file holds "abc", so its MD5 is kContentMd5. It exists before each check because the
    // library reads it.
    std::ofstream(file_) << "abc";
  }

  // Runs one check of the test file with `rule` and the report answered by `reply`
  // (null: the report path has no route); returns its code.
  int Check(const Json::Value& rule, const Json::Value& reply = Json::Value()) {
    Json::Value rules;
    rules["upload"].append(rule);
    // Rules and routes are rewritten on every call, so each case sees only its own rule and reply.
    EXPECT_TRUE(folder_.WriteRules(Json::FastWriter().write(rules)));
    Json::Value routes;
    routes[kLogPath] = JsonReply(Json::Value("ok"));
    if (!reply.isNull()) routes[kReportPath] = reply;
    EXPECT_TRUE(server_.SetRoutes(routes));
    // The code is returned only after any log and report posts, so the callers read the requests
    // right after.
    return CheckUploadCopySift({library_, settings_, nullptr}, platform::Utf8ToUtf16(file_), u"user01", kFileNo);
  }

  // Lists every request the server has seen since it started, not just this check's. Callers drop
  // the earlier ones by count.
  std::vector<Request> RequestsMade() const {
    std::vector<Request> made;
    for (const auto& request : server_.Requests()) {
      EXPECT_EQ(request.method, "POST");
      made.emplace_back(request.target, request.body);
    }
    return made;
  }


  WebApiStandIn server_;
  FilterStandInFolder folder_;
  CFilterLibrary library_;
  // Declared after server_ and folder_, so both are already built when these initialisers use
  // them.
  const WebApiSettings settings_ = StandInSettings(server_);
  const std::string file_ = folder_.Root() + "/clip.mp4";
};

TEST_F(UploadFilterCheckTest, EachOutcomeOfTheLibraryGivesItsCodeAndItsRequests) {
  const struct {
    const char* what;
    Json::Value rule;
    int code;
    std::vector<Request> requests;
  } cases[] = {
      {"the test failed", Rule(-7, {1}), UPLOAD_SIFT_TEST_FAILED, {}},
      {"answer 18", Rule(18, {1}), UPLOAD_SIFT_TEST_18, {}},
      {"answer 19 sends only the log", Rule(19, {1}), UPLOAD_SIFT_TEST_19, {{kLogPath, kLogBody}}},
      {"two findings of kind 1", Rule(0, {1, 3, 1}), UPLOAD_SIFT_SEVERAL_KIND_1, {}},
      {"a finding of kind 2", Rule(0, {3, 2}), UPLOAD_SIFT_KIND_2, {}},
      {"kind 2 beside one kind 1", Rule(0, {1, 2}), UPLOAD_SIFT_KIND_2, {}},
      {"nothing found sends the log and no report", Rule(0, {}), UPLOAD_SIFT_ALLOWED, {{kLogPath, kLogBody}}},
      {"one kind 1 is reported in full", Rule(0, {1, 3}), UPLOAD_SIFT_ALLOWED,
       {{kLogPath, kLogBody}, {kReportPath, kKind1Report}}},
      {"another kind reports the common fields", Rule(0, {3}), UPLOAD_SIFT_ALLOWED,
       {{kLogPath, kLogBody}, {kReportPath, kKind3Report}}},
      {"the first finding is the one reported", Rule(0, {3, 1}), UPLOAD_SIFT_ALLOWED,
       {{kLogPath, kLogBody}, {kReportPath, kKind3Report}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Requests pile up across cases, so the count before this check marks where its own requests
    // start.
    const size_t before = server_.RequestCount();
    // An empty JSON object has no result, which allows a reported file (see the next test).
    EXPECT_EQ(Check(c.rule, JsonReply(Json::objectValue)), c.code);
    auto made = RequestsMade();
    made.erase(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(made, c.requests);
  }
  // One test per case, each with the file's low 32 bits, the user and an empty text.
  const auto tests = folder_.Calls("UploadTestW");
  ASSERT_EQ(tests.size(), std::size(cases));
  for (const Call& test : tests) {
    // Skipping two fields leaves out the record handle and the field after it, which this test
    // does not compare.
    EXPECT_EQ(Call(test.begin() + 2, test.end()), (Call{"5", "user01", "", file_}));
  }
  EXPECT_TRUE(folder_.EachRecordReleasedOnce());
}

// Every case reports one kind-1 finding, so only the reply differs. In this table the refusals are
// "2", "3" and "4", whether as string or number, even on a 500. A padded value, another value or a
// missing result allows the file. A body that is no JSON object, or no body at all, is a bad
// reply.
TEST_F(UploadFilterCheckTest, TheServicesReplyDecidesAReportedFile) {
  const struct {
    const char* what;
    Json::Value reply;  // null: no route, a 404 with a text body
    int code;
  } cases[] = {
      {"\"2\"", TextReply(R"({"result": "2"})"), UPLOAD_SIFT_REFUSED},
      {"\"3\"", TextReply(R"({"result": "3", "msg": "x"})"), UPLOAD_SIFT_REFUSED},
      {"\"4\"", TextReply(R"({"result": "4"})"), UPLOAD_SIFT_REFUSED},
      {"the number 4", TextReply(R"({"result": 4})"), UPLOAD_SIFT_REFUSED},
      {"\"1\"", TextReply(R"({"result": "1"})"), UPLOAD_SIFT_ALLOWED},
      {"\"24\"", TextReply(R"({"result": "24"})"), UPLOAD_SIFT_ALLOWED},
      {"\" 2\"", TextReply(R"({"result": " 2"})"), UPLOAD_SIFT_ALLOWED},
      {"no result", TextReply(R"({"status": "2"})"), UPLOAD_SIFT_ALLOWED},
      {"a refusal code from a server error page", TextReply(R"({"result": "3"})", 500), UPLOAD_SIFT_REFUSED},
      {"not JSON", TextReply("<html>busy</html>"), UPLOAD_SIFT_BAD_REPLY},
      {"a JSON array", TextReply(R"(["2"])"), UPLOAD_SIFT_BAD_REPLY},
      {"an empty body", TextReply(""), UPLOAD_SIFT_BAD_REPLY},
      {"no route", Json::Value(), UPLOAD_SIFT_BAD_REPLY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Check(Rule(0, {1}), c.reply), c.code);
  }
  EXPECT_TRUE(folder_.EachRecordReleasedOnce());
}

TEST_F(UploadFilterCheckTest, AReportThatNeverArrivesCountsAsABadReply) {
  // The route breaks off its reply, so the check never gets the body. The body's "1" would
  // otherwise have allowed the file.
  Json::Value truncated;
  truncated["truncate"] = true;
  truncated["body"] = R"({"result": "1"})";
  testing::internal::CaptureStdout();
  const int code = Check(Rule(0, {1}), truncated);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, UPLOAD_SIFT_BAD_REPLY);
  EXPECT_TRUE(folder_.EachRecordReleasedOnce());
}

TEST_F(UploadFilterCheckTest, AFileTheLibraryCannotReadFailsTheTestWithoutARequest) {
  // The file is deleted so the library's own attempt to read it fails.
  ASSERT_EQ(std::remove(file_.c_str()), 0);
  Json::Value rule = Rule(0, {1});
  rule.removeMember("answer");  // the stand-in's own answer: it cannot read the file
  EXPECT_EQ(Check(rule, JsonReply(Json::objectValue)), UPLOAD_SIFT_TEST_FAILED);
  // A failed test stops the check before the log is posted, so the server sees no request at all.
  EXPECT_EQ(server_.RequestCount(), 0u);
  // The failed test still handed back a record, and that record must be released once.
  EXPECT_TRUE(folder_.EachRecordReleasedOnce());
}

}  // namespace
