/*
 * Checks each web job's request and how it reads replies. A WebApiStandIn serves scripted bodies,
 * and a CWebController's answers are kept by a RecordingJobOwner. For each job type a test posts
 * several jobs, serves one reply per job in order, then compares the filled answer blocks and the
 * recorded requests. Requests are checked by method, form body, and a query target matched by
 * regular expression, with the changing time parameter as digits. A final test points the
 * controller at an unreachable port. It checks that every job that has an answer still answers as
 * failed and that each request prints one failure line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/webapi/WebController.h"
#include "tests/fixtures/WebApiStandIn.h"
#include "tests/foundation/webapi/RecordingJobOwner.h"

namespace {

// Successive replies of one script, one per job.
Json::Value Replies(const std::vector<std::string>& bodies) {
  // Each reply carries only a raw body, so tests can serve text that is not JSON at all.
  Json::Value list(Json::arrayValue);
  for (const auto& body : bodies) {
    Json::Value reply;
    reply["body"] = body;
    list.append(reply);
  }
  return list;
}

class WebJobsTest : public testing::Test {
 protected:
  // The owner is set before any job is posted, so no answer can be missed.
  void SetUp() override {
    ASSERT_TRUE(server_.Running()) << server_.Error();
    controller_.SetOwner(&owner_);
  }

  void Serve(const char* script, const std::vector<std::string>& bodies) {
    Json::Value routes;
    // Every script sits under /api/client; the caller passes the rest of the path, starting with a
    // slash.
    routes[std::string("/api/client") + script] = Replies(bodies);
    ASSERT_TRUE(server_.SetRoutes(routes));
  }

  template <typename Block>
  void Post(int type, Block block) {
    // Block is taken by value and moved into the unique_ptr that AddJob takes, so the caller's
    // object is left unchanged.
    ASSERT_TRUE(controller_.AddJob(type, std::make_unique<Block>(std::move(block))));
  }

  // Waits for `count` answers, all with `message`.
  void ExpectAnswers(size_t count, uint32_t message) {
    // WaitFor returns once the owner has count answers; the size check then makes sure no extra
    // answer came too.
    ASSERT_TRUE(owner_.WaitFor(count));
    const auto answers = owner_.Answers();
    ASSERT_EQ(answers.size(), count);
    for (const auto& answer : answers) EXPECT_EQ(answer.message, message);
  }

  // Each query-style job sends a GET with an empty body, and only the target varies. The target
  // ends in a time parameter whose digits change on every run, hence the regex.
  void ExpectTarget(size_t index, const std::string& pattern) {
    const auto requests = server_.Requests();
    ASSERT_GT(requests.size(), index);
    EXPECT_EQ(requests[index].method, "GET");
    EXPECT_EQ(requests[index].body, "");
    EXPECT_TRUE(std::regex_match(requests[index].target, std::regex(pattern))) << requests[index].target;
  }

  WebApiStandIn server_;
  RecordingJobOwner owner_;
  // Declared last, so server_ is built before StandInSettings reads it, and the controller is
  // destroyed before the owner and server it uses.
  CWebController controller_{StandInSettings(server_)};
};

TEST_F(WebJobsTest, LoginPostsItsFormAndReadsTheAnswer) {
  // Result must be exactly "true", as text or as a boolean. user_no is read from its leading
  // digits ("12ab" gives 12), and 9007199254740993 still comes through exactly. A missing or
  // object user_no gives 0. A refused login keeps user_no at 0 even when the reply holds one. Text
  // that is not a JSON object, empty text included, is a failed request.
  const struct {
    std::string reply;
    int32_t result;
    int64_t userNo;
  } cases[] = {
      {R"({"result": "true", "user_no": "1234"})", LOGIN_OK, 1234},
      {R"({"result": true, "user_no": 1234})", LOGIN_OK, 1234},
      {R"({"result": "true", "user_no": "12ab"})", LOGIN_OK, 12},
      {R"({"result": "true", "user_no": 9007199254740993})", LOGIN_OK, 9007199254740993},
      {R"({"result": "true"})", LOGIN_OK, 0},
      {R"({"result": "true", "user_no": {"n": 1}})", LOGIN_OK, 0},
      {R"({"result": "false", "user_no": "1234"})", LOGIN_REFUSED, 0},
      {R"({"result": "TRUE"})", LOGIN_REFUSED, 0},
      {R"({})", LOGIN_REFUSED, 0},
      {"<html>Internal Server Error</html>", LOGIN_FAILED, 0},
      {"", LOGIN_FAILED, 0},
      {R"([{"result": "true"}])", LOGIN_FAILED, 0},
  };
  std::vector<std::string> bodies;
  for (const auto& c : cases) bodies.push_back(c.reply);
  Serve("/auth_login.php", bodies);

  // Every case posts the same login block, so differences in the answers come only from the served
  // replies.
  for (size_t i = 0; i < std::size(cases); ++i) {
    _LOGIN_INFO login;
    login.id = u"user@ex.com";
    login.pwd = u"p&w=d \uD55C";
    login.mode = u"up";
    login.key = u"0123abcd";
    Post(JOB_LOGIN, login);
  }
  ExpectAnswers(std::size(cases), WM_LOGIN_RESULT);
  // Answers come back in posting order, so answer i pairs with case i.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto login = owner_.BlockAt<_LOGIN_INFO>(i);
    EXPECT_EQ(login.result, cases[i].result) << cases[i].reply;
    EXPECT_EQ(login.user_no, cases[i].userNo) << cases[i].reply;
    // The id sent in comes back unchanged in the answer block.
    EXPECT_EQ(login.id, u"user@ex.com");
  }

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  // Unlike the list and info jobs, which send GET, login sends a POST to the bare script path with
  // its fields in the body.
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/client/auth_login.php");
  // Fields in name order, form-encoded, the password's Korean in the servers' code page.
  EXPECT_EQ(requests[0].body, "id=user%40ex.com&key=0123abcd&mode=up&pwd=p%26w%3Dd+%C7%D1");
}

TEST_F(WebJobsTest, UploadListKeepsTheEntriesInReplyOrderAndAnswersEveryOutcome) {
  // Seven replies walk the job through a full board, an empty one, no list field, a list that is
  // an object, a refused result, a page that is not JSON and a JSON array.
  Serve("/upload_list.php",
        {
            R"({"result": "true", "title": "\uc81c\ubaa9", "list": [
                 {"board_no": "999", "file_no": "5", "file_name": "a.txt", "file_path": "a/b/c.txt",
                  "file_hash": "h1", "category": "movie", "file_size": "1048576"},
                 {"file_no": 6, "file_name": "b", "file_size": 12345678901},
                 "not an entry",
                 {"file_no": "7", "file_name": ["x"]}]})",
            R"({"result": "true", "title": "empty board", "list": []})",
            R"({"result": "true"})",
            R"({"result": "true", "list": {"0": {"file_no": 1}}})",
            R"({"result": "false", "title": "x", "list": [{"file_no": 1}]})",
            "<html>busy</html>",
            R"([1, 2])",
        });
  for (int i = 0; i < 7; ++i) {
    _UPLOAD_LIST_INFO list;
    list.board_no = u"12";
    Post(JOB_UPLOAD_LIST, list);
  }
  ExpectAnswers(7, WM_UPLOAD_LIST_RESULT);

  // In the full reply, the string entry is skipped and numbers are read from text or numbers
  // alike, with a file_size past 32 bits kept whole. A field of the wrong type, such as the array
  // file_name, reads as empty.
  const auto full = owner_.BlockAt<_UPLOAD_LIST_INFO>(0);
  EXPECT_EQ(full.result, UPLOAD_LIST_OK);
  EXPECT_EQ(full.title, u"\uC81C\uBAA9");
  ASSERT_EQ(full.entries.size(), 3u);  // the entry that is no object is skipped
  const _UPLOAD_LIST_ITEM& first = full.entries[0];
  EXPECT_EQ(first.board_no, 12);  // the request's board, whatever the entry says
  EXPECT_EQ(first.file_no, 5);
  EXPECT_EQ(first.file_name, u"a.txt");
  EXPECT_EQ(first.file_path, u"a/b/c.txt");  // a Linux path keeps its "/"
  EXPECT_EQ(first.file_hash, u"h1");
  EXPECT_EQ(first.category, u"movie");
  EXPECT_EQ(first.file_size, 1048576);
  EXPECT_EQ(full.entries[1].file_no, 6);
  EXPECT_EQ(full.entries[1].file_size, 12345678901);
  EXPECT_EQ(full.entries[1].file_path, u"");
  EXPECT_EQ(full.entries[2].file_no, 7);
  EXPECT_EQ(full.entries[2].file_name, u"");

  // When result is true, a missing or non-array list still succeeds with no entries. A refused
  // result, a page that is not JSON and a bare array all fail, and the title stays empty in each
  // of those.
  const struct {
    int32_t result;
    const char16_t* title;
  } rest[] = {
      {UPLOAD_LIST_OK, u"empty board"},  // an empty board is an answer, not a failure
      {UPLOAD_LIST_OK, u""},
      {UPLOAD_LIST_OK, u""},
      {LIST_FAILED, u""},
      {LIST_FAILED, u""},
      {LIST_FAILED, u""},
  };
  for (size_t i = 0; i < std::size(rest); ++i) {
    const auto list = owner_.BlockAt<_UPLOAD_LIST_INFO>(i + 1);
    EXPECT_EQ(list.result, rest[i].result) << i + 1;
    EXPECT_EQ(list.title, rest[i].title) << i + 1;
    EXPECT_TRUE(list.entries.empty()) << i + 1;
  }
  // The board number from the request block goes into the query ahead of the time parameter.
  ExpectTarget(0, R"(/api/client/upload_list\.php\?board_no=12&time=\d+)");
}

TEST_F(WebJobsTest, UploadInfoFillsTheStorageTargetAndNeverPrintsTheReply) {
  Serve("/upload_info.php",
        {
            R"({"result": "false", "err_code": 7, "ftp_ip": "10.0.0.9", "ftp_pwd": "not-for-you"})",
            R"({"result": "true", "err_code": "0", "ftp_ip": "10.0.0.5", "ftp_port": "2121",
                "ftp_id": "vellouser", "ftp_pwd": "s3cr3t-storage-pw"})",
            R"({"result": "true", "ftp_ip": "h\u0000x", "ftp_port": "21abc"})",
            R"({"result": "true", "err_code": "12", "ftp_port": 99999999999})",
            "not json",
        });
  // Stdout is captured across every request, so the check below proves nothing was printed, the
  // storage password included.
  testing::internal::CaptureStdout();
  // The first four jobs send plain numbers. The fifth sends a space, an ampersand, an equals sign,
  // a hash, a slash, a question mark and a non-ASCII letter to test how they are escaped.
  const std::pair<const char16_t*, const char16_t*> numbers[] = {
      {u"12", u"34"}, {u"12", u"34"}, {u"12", u"34"}, {u"12", u"34"}, {u"1 2&x=3", u"#/?\uD55C"}};
  for (const auto& [board, file] : numbers) {
    _UPLOAD_SERVER_INFO info;
    info.board_no = board;
    info.file_no = file;
    Post(JOB_UPLOAD_INFO, info);
  }
  ExpectAnswers(5, WM_UPLOAD_INFO_RESULT);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // A refused reply keeps only err_code. An embedded NUL cuts ftp_ip short to "h", and a port with
  // trailing letters keeps its leading digits. A port past the 32-bit range holds at INT32_MAX,
  // and text that is not JSON leaves every field empty.
  const struct {
    int32_t errCode;
    const char* ip;
    int32_t port;
    const char* id;
    const char* pwd;
  } expected[] = {
      {7, "", 0, "", ""},
      {0, "10.0.0.5", 2121, "vellouser", "s3cr3t-storage-pw"},
      {0, "h", 21, "", ""},
      {12, "", INT32_MAX, "", ""},
      {0, "", 0, "", ""},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto info = owner_.BlockAt<_UPLOAD_SERVER_INFO>(i);
    EXPECT_EQ(info.err_code, expected[i].errCode) << i;
    EXPECT_EQ(info.ftp_ip, expected[i].ip) << i;
    EXPECT_EQ(info.ftp_port, expected[i].port) << i;
    EXPECT_EQ(info.ftp_id, expected[i].id) << i;
    EXPECT_EQ(info.ftp_pwd, expected[i].pwd) << i;
  }
  ExpectTarget(0, R"(/api/client/upload_info\.php\?board_no=12&file_no=34&time=\d+)");
  // Values can never add a field or end the path.
  ExpectTarget(4, R"(/api/client/upload_info\.php\?board_no=1\+2%26x%3D3&file_no=%23%2F%3F%C7%D1&time=\d+)");
}

TEST_F(WebJobsTest, UploadEndReportsTheFileAndAnswersNothing) {
  Json::Value routes;
  routes["/api/client/upload_end.php"]["json"]["result"] = "true";
  routes["/api/client/auth_login.php"]["json"]["result"] = "true";
  ASSERT_TRUE(server_.SetRoutes(routes));
  _TRANSFER_END_INFO end;
  end.board_no = u"12";
  end.file_no = u"34";
  Post(JOB_UPLOAD_END, end);
  Post(JOB_LOGIN, _LOGIN_INFO{});  // runs after the report, so its answer marks the report's end

  // Upload end sends nothing to the owner, so the single awaited answer is the login's; two
  // requests confirm that the report was sent first.
  ExpectAnswers(1, WM_LOGIN_RESULT);
  ASSERT_EQ(server_.RequestCount(), 2u);
  ExpectTarget(0, R"(/api/client/upload_end\.php\?board_no=12&file_no=34&time=\d+)");
}

TEST_F(WebJobsTest, DownloadListCarriesTheRequestNumbersAndNormalisesPathsAndHashes) {
  Serve("/download_list.php",
        {
            R"({"result": "true", "title": "T", "pay_date": "2024-01-02", "list": [
                 {"board_no": "555", "purchase_idx": "666", "file_no": "9", "file_name": "movie.mp4",
                  "file_path": "", "file_hash": "fh", "storage_path": "/data/ab/cd.bin",
                  "filter_hash": "9f0a", "m10_hash": "abCD", "m1_hash": "ef01", "uploader_id": "up",
                  "video_right_id": "vr", "video_title": "vt", "filtering_key": "fk", "price": 1000,
                  "file_size": "42"},
                 {"file_no": 10, "file_path": "dir/sub/", "storage_path": "x"},
                 null]})",
            R"({"result": "true", "title": "none left", "list": []})",
            R"({"result": "false", "title": "T", "list": [{"file_no": 1}]})",
            "",
        });
  for (int i = 0; i < 4; ++i) {
    _DOWNLOAD_LIST_INFO list;
    list.board_no = u"12";
    list.purchase_idx = u"34";
    Post(JOB_DOWNLOAD_LIST, list);
  }
  ExpectAnswers(4, WM_DOWNLOAD_LIST_RESULT);

  // The request's board_no and purchase_idx are copied into every entry. An empty file_path
  // becomes "/", and storage_path loses its slashes. filter_hash and m1_hash are uppercased while
  // m10_hash is kept as sent. A numeric price becomes text, and a null entry is skipped.
  const auto full = owner_.BlockAt<_DOWNLOAD_LIST_INFO>(0);
  EXPECT_EQ(full.result, DOWNLOAD_LIST_OK);
  EXPECT_EQ(full.title, u"T");
  EXPECT_EQ(full.pay_date, u"2024-01-02");
  ASSERT_EQ(full.entries.size(), 2u);
  const _DOWNLOAD_LIST_ITEM& first = full.entries[0];
  EXPECT_EQ(first.board_no, 12);
  EXPECT_EQ(first.purchase_idx, 34);
  EXPECT_EQ(first.file_no, 9);
  EXPECT_EQ(first.file_name, u"movie.mp4");
  EXPECT_EQ(first.file_path, u"/");
  EXPECT_EQ(first.file_hash, u"fh");
  EXPECT_EQ(first.storage_path, u"dataabcd.bin");
  EXPECT_EQ(first.filter_hash, u"9F0A");
  EXPECT_EQ(first.m10_hash, u"abCD");
  EXPECT_EQ(first.m1_hash, u"EF01");
  EXPECT_EQ(first.uploader_id, u"up");
  EXPECT_EQ(first.video_right_id, u"vr");
  EXPECT_EQ(first.video_title, u"vt");
  EXPECT_EQ(first.filtering_key, u"fk");
  EXPECT_EQ(first.price, u"1000");
  EXPECT_EQ(first.file_size, 42);
  const _DOWNLOAD_LIST_ITEM& second = full.entries[1];
  EXPECT_EQ(second.board_no, 12);
  EXPECT_EQ(second.purchase_idx, 34);
  // A non-empty file_path is kept as sent, including its trailing slash.
  EXPECT_EQ(second.file_path, u"dir/sub/");
  EXPECT_EQ(second.storage_path, u"x");
  EXPECT_EQ(second.filter_hash, u"");

  const auto empty = owner_.BlockAt<_DOWNLOAD_LIST_INFO>(1);
  EXPECT_EQ(empty.result, DOWNLOAD_LIST_OK);
  EXPECT_EQ(empty.title, u"none left");
  EXPECT_TRUE(empty.entries.empty());
  // A refused result and an empty body both fail with no entries.
  for (size_t i : {2u, 3u}) {
    const auto failed = owner_.BlockAt<_DOWNLOAD_LIST_INFO>(i);
    EXPECT_EQ(failed.result, LIST_FAILED) << i;
    EXPECT_TRUE(failed.entries.empty()) << i;
  }
  // The query carries both request numbers ahead of the time parameter.
  ExpectTarget(0, R"(/api/client/download_list\.php\?board_no=12&purchase_idx=34&time=\d+)");
}

TEST_F(WebJobsTest, DownloadInfoFillsTheStorageServer) {
  Serve("/download_info.php",
        {
            R"({"result": "true", "ftp_ip": "10.1.1.1"})",
            R"({"result": "false", "err_code": "3", "ftp_ip": "10.1.1.1", "ftp_port": 21})",
            R"({"result": "true", "err_code": 2, "ftp_ip": "a", "ftp_port": 2121})",
            R"({"result": "true", "ftp_ip": {"v": 1}, "ftp_port": true})",
            "{broken",
        });
  for (int i = 0; i < 5; ++i) {
    _DOWNLOAD_SERVER_INFO info;
    info.board_no = u"12";
    info.file_no = u"34";
    info.key = u"K_ab9";
    Post(JOB_DOWNLOAD_INFO, info);
  }
  ExpectAnswers(5, WM_DOWNLOAD_INFO_RESULT);
  // The five replies give: a success with only an ip; a refused result, which keeps err_code but
  // drops ip and port; err_code and port as numbers; an object ip and a boolean port, which read
  // as empty and 0; and broken JSON, which leaves every field empty.
  const struct {
    int32_t errCode;
    const char* ip;
    int32_t port;
  } expected[] = {{0, "10.1.1.1", 0}, {3, "", 0}, {2, "a", 2121}, {0, "", 0}, {0, "", 0}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto info = owner_.BlockAt<_DOWNLOAD_SERVER_INFO>(i);
    EXPECT_EQ(info.err_code, expected[i].errCode) << i;
    EXPECT_EQ(info.ftp_ip, expected[i].ip) << i;
    EXPECT_EQ(info.ftp_port, expected[i].port) << i;
  }
  // The key from the block follows file_no, ahead of the time parameter.
  ExpectTarget(0, R"(/api/client/download_info\.php\?board_no=12&file_no=34&key=K_ab9&time=\d+)");
}

TEST(WebJobsUnreachable, AFailedRequestStillAnswersEveryJobThatHasAnAnswer) {
  WebApiSettings settings;
  settings.host = "127.0.0.1:1";  // nothing listens on port 1
  // A 2000 ms connect timeout bounds each attempt in case the connection is not refused at once.
  settings.connectTimeoutMs = 2000;
  RecordingJobOwner owner;
  CWebController controller(settings);
  controller.SetOwner(&owner);
  testing::internal::CaptureStdout();
  // The upload end among the six jobs is sent but answers nothing, hence five awaited answers.
  PostOneJobOfEveryKind(controller);
  ASSERT_TRUE(owner.WaitFor(5));
  const std::string printed = testing::internal::GetCapturedStdout();

  ExpectFailedAnswersOfEveryKind(owner);
  // One failure line per request, the report's included.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 6) << printed;
}

}  // namespace
