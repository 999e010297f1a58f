// The upload run of the dialog with its real peers: a board's files through the
// storage target, the content filter and the engine to the summary; every answer of
// the web API and the filter that the dialog shows; and a stop while an answer is
// on its way, which must start nothing and keep the buttons off until it arrives.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/fixtures/LogindStandIn.h"
#include "tests/uploader/DialogTestSupport.h"
#include "uploader/UploadTexts.h"

namespace dialog_test {
namespace {

using Clock = std::chrono::steady_clock;
// One mebibyte: 1 << 20 is 1,048,576 bytes.
constexpr int64_t kMiB = 1 << 20;

// Adds nothing to the base fixture, so automatic transfer is on unless a test turns it off, and a
// listed board runs by itself.
class UploaderRunTest : public UploaderDialogTest {};

// Converts the UTF-8 part to a QString before searching, so Korean parts match.
bool Contains(const QString& text, const char* part) { return text.contains(QString::fromUtf8(part)); }

TEST_F(UploaderRunTest, ABoardOfThreeFilesEndsWithTwoDoneOneBlockedAndTheSummarySaysSo) {
  const std::vector<BoardFile> files = {
      {"a.mp4", 3 * kMiB, "movie"}, {"b.zip", 25 * kMiB, ""}, {"c.avi", kMiB, "movie"}};
  // Only c.avi gets filter answer 18, which blocks it; the other files pass.
  ASSERT_TRUE(filter_.WriteRules(R"({"upload": [{"name": "c.avi", "answer": 18}]})"));
  SetRoutes(Board(files), InfoGo(21));
  CVellicoreUploaderDlg& dialog = Open();
  ASSERT_TRUE(LoggedIn());
  SendBoard("77");
  // Two notices are awaited, the filter's block and then the summary; on failure the statuses are
  // printed.
  ASSERT_TRUE(Wait([&] { return popups_.Texts("notice").size() == 2; })) << testing::PrintToString(Statuses());

  EXPECT_EQ(Statuses(), (std::vector<int32_t>{STATE_COMPLETE, STATE_COMPLETE, STATE_BLOCKED}));
  const auto notices = popups_.Texts("notice");
  // Answer 18 from the filter shows the text of filter code 2.
  EXPECT_EQ(notices[0], FilterResultText(2));
  EXPECT_TRUE(notices[1].startsWith(QStringLiteral("업로드가 완료되었습니다!"))) << notices[1].toStdString();
  // The summary counts 2 done and 1 blocked, and has no failure part because nothing failed.
  EXPECT_TRUE(Contains(notices[1], "성공 : 2 "));
  EXPECT_TRUE(Contains(notices[1], ",  차단: 1 "));
  EXPECT_FALSE(Contains(notices[1], "실패"));
  EXPECT_FALSE(dialog.Running());
  EXPECT_TRUE(ButtonEnabled("BTN_UPLOAD"));

  // The board asked for, each file's target, and the end reported for the two stored ones.
  ASSERT_EQ(RequestsTo("upload_list.php").size(), 1u);
  EXPECT_EQ(RequestsTo("upload_list.php")[0].query.substr(0, 12), "board_no=77&");
  EXPECT_EQ(RequestsTo("upload_info.php").size(), 3u);
  const auto ends = RequestsTo("upload_end.php");
  ASSERT_EQ(ends.size(), 2u);
  // The end is reported for file numbers 101 and 102, the two stored files in board order.
  EXPECT_EQ(ends[0].query.substr(0, 24), "board_no=77&file_no=101&");
  EXPECT_EQ(ends[1].query.substr(0, 24), "board_no=77&file_no=102&");
  // Only the files with a category were filtered, as this user.
  const auto tests = filter_.Calls("UploadTestW");
  ASSERT_EQ(tests.size(), 2u);
  // In each call, argument 3 is the user and argument 5 is the full file path; b.zip, having no
  // category, is never tested.
  EXPECT_EQ(tests[0].at(3), kUser);
  EXPECT_EQ(tests[0].at(5), FileOf(files[0]).string());
  EXPECT_EQ(tests[1].at(5), FileOf(files[2]).string());
  EXPECT_EQ(dialog.Label(1004).Text(), QStringLiteral("3"));
  // (3 + 25) of (3 + 25 + 1) MiB is 28/29, about 96.55, which shows as 96.
  EXPECT_EQ(dialog.Progress().Pos(), 96);  // 28 of 29 MiB went
}

TEST_F(UploaderRunTest, AStopWithAnAnswerOnItsWayStartsNothingAndKeepsTheButtonsOffUntilItArrives) {
  // In the first case the storage-target answer is held 900 ms while the row still waits; in the
  // second the filter is held 900 ms while the row is filtering.
  struct Case {
    const char* what;
    const char* rules;
    int infoDelayMs;
    int32_t statusWhenStopped;
  } cases[] = {
      {"the storage target outstanding", "{}", 900, STATE_WAIT},
      {"the filter outstanding", R"({"upload": [{"name": "f.mp4", "delay_ms": 900}]})", 0, STATE_FILTERING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(filter_.WriteRules(c.rules));
    Json::Value info = InfoGo(21);
    info["delay_ms"] = c.infoDelayMs;
    SetRoutes(Board({{"f.mp4", 2 * kMiB, "movie"}}), info);
    const size_t checksBefore = RequestsTo("nimbrel_api_upload.php").size();
    CVellicoreUploaderDlg& dialog = Open();
    ASSERT_TRUE(LoggedIn());
    SendBoard("77");
    ASSERT_TRUE(Wait([&] { return dialog.Running() && StatusOf(0) == c.statusWhenStopped; }));
    // In the waiting case the stop is sent only once the target request is out, so its answer
    // really is outstanding.
    if (c.statusWhenStopped == STATE_WAIT) {
      ASSERT_TRUE(Wait([&] { return RequestsTo("upload_info.php").size() >= 1; }));
    }
    const auto stopped = Clock::now();
    // The stop puts the dialog into its stopping state and turns the buttons off at once.
    dialog.StopUpload();
    EXPECT_TRUE(dialog.Stopping());
    EXPECT_FALSE(ButtonEnabled("BTN_UPLOAD"));
    EXPECT_FALSE(ButtonEnabled("BTN_TOP"));

    // The answer arrives after the buttons' wait: until then nothing changes.
    ASSERT_TRUE(Wait([&] { return !dialog.Stopping(); }));
    // At least 600 ms pass before stopping ends, so the buttons stayed off until the late answer
    // came.
    EXPECT_GE(Clock::now() - stopped, std::chrono::milliseconds(600));
    EXPECT_EQ(StatusOf(0), STATE_STOP);
    EXPECT_TRUE(ButtonEnabled("BTN_UPLOAD"));
    EXPECT_TRUE(ButtonEnabled("BTN_SELECT_DEL"));
    // The engine's request count is unchanged, so the late answer started no transfer.
    EXPECT_EQ(RequestsTo("nimbrel_api_upload.php").size(), checksBefore) << "the engine was started";

    // The next run takes the stopped file up first.
    ASSERT_TRUE(filter_.WriteRules("{}"));
    dialog.StartNextUpload();
    EXPECT_TRUE(Wait([&] { return StatusOf(0) == STATE_COMPLETE; }));
    // The dialog is dropped and the popups cleared, so the next case opens afresh.
    dialog_.reset();
    popups_.shown.clear();
  }
}

TEST_F(UploaderRunTest, EveryRefusedStorageTargetShowsItsTextAndTheRunWaitsForTheStop) {
  SetAutoTransfer(false);
  SetRoutes(Board({{"f.bin", kMiB}}), InfoGo(21));
  CVellicoreUploaderDlg& dialog = Open();
  ASSERT_TRUE(LoggedIn());
  // With no rows, this shows one box and starts no run.
  dialog.StartNextUpload();  // nothing to upload yet
  EXPECT_EQ(popups_.Texts("box"), std::vector<QString>{QStringLiteral("업로드 할 파일이 존재하지 않습니다!")});
  EXPECT_FALSE(dialog.Running());
  SendBoard("77");
  ASSERT_TRUE(Wait([&] { return dialog.Items().RowCount() == 1; }));
  for (int code : {0, 1, 2, 3, 6, 7, 8, 10, 11, 12, 14, 15, -1}) {
    SCOPED_TRACE(code);
    // Each answer carries its code but with result false, so it is a refusal: the box shows that
    // code's result text, the row stays waiting and the run stays on until it is stopped.
    Json::Value info = InfoGo(21, code);
    info["json"]["result"] = "false";
    SetRoutes(Board({{"f.bin", kMiB}}), info);
    popups_.shown.clear();
    dialog.StartNextUpload();
    ASSERT_TRUE(Wait([&] { return popups_.shown.size() == 1; }));
    EXPECT_EQ(popups_.shown[0].kind, "box");
    EXPECT_EQ(popups_.shown[0].text, UploadResultText(code));
    EXPECT_EQ(StatusOf(0), STATE_WAIT);
    EXPECT_TRUE(dialog.Running());
    dialog.StopUpload();
    ASSERT_TRUE(Wait([&] { return !dialog.Stopping(); }));
  }
  // No refused target ever leads to a transfer request.
  EXPECT_TRUE(RequestsTo("nimbrel_api_upload.php").empty());
}

TEST_F(UploaderRunTest, ACrowdedServerIsAskedAgainAFewTimesThenTheRunWaits) {
  SetAutoTransfer(false);
  // answers are the storage answers served in turn; asked is how many target requests are
  // expected, boxes how many boxes appear, and status the row's end state.
  struct Case {
    std::vector<int> answers;
    size_t asked;
    size_t boxes;
    int32_t status;
  } cases[] = {
      {{13, 9, 4}, 3, 1, STATE_COMPLETE},  // asked again twice, then the file goes
      {{9, 9, 9, 9, 9}, 4, 2, STATE_WAIT},  // three times again; the fourth answer is shown once more
  };
  for (const Case& c : cases) {
    Json::Value answers(Json::arrayValue);
    for (int code : c.answers) answers.append(InfoGo(21, code));
    SetRoutes(Board({{"f.bin", kMiB}}), answers);
    const size_t before = RequestsTo("upload_info.php").size();
    popups_.shown.clear();
    CVellicoreUploaderDlg& dialog = Open();
    ASSERT_TRUE(LoggedIn());
    SendBoard("77");
    ASSERT_TRUE(Wait([&] { return dialog.Items().RowCount() == 1; }));
    dialog.StartNextUpload();
    // The count starts from the requests made before this case, because requests from earlier
    // cases stay recorded.
    ASSERT_TRUE(Wait([&] { return RequestsTo("upload_info.php").size() - before == c.asked; }));
    ASSERT_TRUE(Wait([&] { return StatusOf(0) == c.status && popups_.Texts("box").size() == c.boxes; }));
    // The first box shows the text of the first answer.
    EXPECT_EQ(popups_.Texts("box")[0], UploadResultText(c.answers[0]));
    // No further question comes.
    skintest::WaitFor([] { return false; }, 3 * timings_.infoRetryMs);
    EXPECT_EQ(RequestsTo("upload_info.php").size() - before, c.asked);
    dialog_.reset();
  }
}

TEST_F(UploaderRunTest, EveryFilterVerdictShowsItsTextAndBlocksTheFileExceptAPass) {
  const std::vector<BoardFile> files = {
      {"test-failed.mp4", kMiB, "movie"},  {"answer-18.mp4", kMiB, "movie"}, {"refused.mp4", kMiB, "movie"},
      {"several.mp4", kMiB, "movie"},      {"kind-2.mp4", kMiB, "movie"},    {"talq.mp4", kMiB, "movie"},
      {"bad-report.mp4", kMiB, "movie"},   {"passes.mp4", kMiB, "movie"},
  };
  ASSERT_TRUE(filter_.WriteRules(R"({"upload": [
      {"name": "test-failed.mp4", "answer": -7},
      {"name": "answer-18.mp4", "answer": 18},
      {"name": "refused.mp4", "entries": [{"kind": 1}]},
      {"name": "several.mp4", "entries": [{"kind": 1}, {"kind": 1}]},
      {"name": "kind-2.mp4", "entries": [{"kind": 2}]},
      {"name": "talq.mp4", "answer": 19},
      {"name": "bad-report.mp4", "entries": [{"kind": 1}]}]})"));
  // The service refuses the first report; the second reply is no JSON.
  SetRoutes(Board(files), InfoGo(21), ParseJson(R"({"json": {"filestate": "RUN"}})"),
            ParseJson(R"([{"json": {"result": "2"}}, {"body": "<html>"}])"));
  Open();
  ASSERT_TRUE(LoggedIn());
  SendBoard("77");
  // Waits until the last notice is the summary, which comes after every file.
  ASSERT_TRUE(Wait([&] { return !popups_.Texts("notice").empty() && popups_.Texts("notice").back().startsWith(QStringLiteral("업로드가 완료")); }));

  EXPECT_EQ(Statuses(), (std::vector<int32_t>{STATE_BLOCKED, STATE_BLOCKED, STATE_BLOCKED, STATE_BLOCKED,
                                              STATE_BLOCKED, STATE_BLOCKED, STATE_BLOCKED, STATE_COMPLETE}));
  std::vector<std::string> shown;
  for (const TestPopups::Shown& s : popups_.shown) shown.push_back(s.kind + ":" + s.text.toStdString());
  const auto notice = [](int code) { return "notice:" + FilterResultText(code).toStdString(); };
  // Files go in board order, one popup each: filter text 0 for the failed test, 2 for answer 18, 5
  // for one kind-1 entry, 6 for two, 7 for kind 2, a blocked popup with 1 for answer 19, 0 for the
  // file whose report got no JSON, and the summary last.
  EXPECT_EQ(shown, (std::vector<std::string>{notice(0), notice(2), notice(5), notice(6), notice(7), "blocked:1",
                                             notice(0), shown.back()}));
}

TEST_F(UploaderRunTest, TheSummaryEndsTheProgramOrSwitchesTheMachineOffWhenAskedTo) {
  SetRoutes(Board({{"f.bin", kMiB}}), InfoGo(21));
  {  // close when done
    _REG_SETTINGS settings;
    settings.LoadSettings();
    settings.rUpEndAutoClose = 1;
    // Close-when-done is written to the settings store before the dialog opens, where the dialog
    // reads it from.
    settings.SaveSettings();
    CVellicoreUploaderDlg& dialog = Open();
    ASSERT_TRUE(LoggedIn());
    SendBoard("77");
    // The dialog ends itself after the summary, with OK.
    ASSERT_TRUE(Wait([&] { return !dialog.isVisible(); }));
    ASSERT_EQ(popups_.Texts("notice").size(), 1u);
    EXPECT_TRUE(popups_.Texts("notice")[0].endsWith(QStringLiteral("\n\n 프로그램을 종료 합니다.")));
    EXPECT_EQ(popups_.shown[0].sizeKind, 3);
    EXPECT_EQ(dialog.result(), kDialogOk);
    // Closing alone never calls the power switch.
    EXPECT_EQ(countingPower_.calls, 0);
  }
  {  // switch the machine off when done, whatever the other check says
    LogindStandIn logind;
    ASSERT_TRUE(logind.Ready()) << logind.Error();
    platform::LogindPowerSwitch power;
    // The real logind power switch is used against LogindStandIn, so the power-off call can be
    // seen.
    power_ = &power;
    popups_.shown.clear();
    CVellicoreUploaderDlg& dialog = Open();
    ASSERT_TRUE(LoggedIn());
    // Shutdown-when-done is set directly; close-when-done, still stored from the first block, must
    // not end the program first.
    dialog.SetShutdownWhenDone(true);
    SendBoard("77");
    ASSERT_TRUE(Wait([&] { return popups_.Texts("notice").size() == 1; }));
    EXPECT_TRUE(popups_.Texts("notice")[0].endsWith(QStringLiteral("\n\n 컴퓨터를 종료 합니다.")));
    // The call must be PowerOff with interactive false, within five seconds.
    EXPECT_TRUE(logind.AwaitCall("PowerOff False", 5000)) << logind.Calls();
    EXPECT_TRUE(dialog.isVisible()) << "the program keeps running until the system ends it";
    dialog_.reset();
    // Cleared before power leaves scope, so the fixture keeps no pointer to it.
    power_ = nullptr;
  }
}

}  // namespace
}  // namespace dialog_test
