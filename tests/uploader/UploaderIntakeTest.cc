// How board numbers reach the upload dialog and become rows: WM_COPYDATA at any
// time, the launcher's request file after a login (only a regular file of our own,
// never through a link), and the board's list with its repeated files left out.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/uploader/DialogTestSupport.h"
#include "uploader/UploadRequest.h"

namespace dialog_test {
namespace {

// Automatic transfer is off, so rows arriving through the intake keep their statuses while they
// are checked.
class UploaderIntakeTest : public UploaderDialogTest {
 protected:
  void SetUp() override {
    UploaderDialogTest::SetUp();
    SetAutoTransfer(false);
  }
  std::vector<std::string> BoardsAsked() const {
    std::vector<std::string> boards;
    // Each list request's query is cut at '&time=', so 'board_no=77&time=…' compares as
    // 'board_no=77'.
    for (const RecordedRequest& r : RequestsTo("upload_list.php")) boards.push_back(r.query.substr(0, r.query.find("&time=")));
    return boards;
  }
  // The request file sits in the common folder; WriteRequestFile truncates it and writes raw
  // bytes, zero bytes included.
  std::string RequestFile() const { return CommonFolder() + "/" + kUploadRequestFileName; }
  void WriteRequestFile(const std::string& bytes) const {
    std::ofstream(RequestFile(), std::ios::binary | std::ios::trunc) << bytes;
  }
};

TEST_F(UploaderIntakeTest, BoardsByCopyDataAreListedOnceEachAndTheirRepeatedFilesLeftOut) {
  Json::Value list = Board({{"a.bin", 10, "", "h1"}, {"again.bin", 10, "", "h1"}, {"b.bin", 11, "", "h1"}});
  list["json"]["list"][2]["file_path"] = "relative/b.bin";
  SetRoutes(list, InfoGo(21));
  CVellicoreUploaderDlg& dialog = Open();
  ASSERT_TRUE(LoggedIn());
  SendBoard("77");
  SendBoard("77");
  // Eleven bytes: the board text ends at the zero byte, so this asks for board 78.
  SendBoard(std::string("78\0trailing", 11));
  SendBoard(std::string(100, '9'));  // too long for a board number
  SendBoard("");
  // The 100-character number and the empty one bring no request, so exactly three requests are
  // awaited.
  ASSERT_TRUE(Wait([&] { return BoardsAsked().size() == 3; }));
  // The extra pause gives requests from the refused sends time to show up before the list is
  // compared.
  skintest::WaitFor([] { return false; }, 300);
  EXPECT_EQ(BoardsAsked(), (std::vector<std::string>{"board_no=77", "board_no=77", "board_no=78"}));
  // Same hash and size: one row, however often the board comes.
  ASSERT_EQ(dialog.Items().RowCount(), 2);
  EXPECT_EQ(dialog.List().GetItemText(0, 1), QStringLiteral("a.bin"));
  EXPECT_EQ(dialog.List().GetItemText(0, 2), QStringLiteral("0 bytes/10 bytes"));
  EXPECT_EQ(dialog.List().GetItemText(0, 3), QStringLiteral("0"));
  // The row key joins the hash and the size as hash_size.
  EXPECT_EQ(dialog.Items().RecordAt(0)->key, u"h1_10");
  // A path that is not absolute names nothing to upload: the row fails at once.
  EXPECT_EQ(dialog.List().GetItemText(1, 1), QStringLiteral("b.bin"));
  EXPECT_EQ(StatusOf(0), STATE_WAIT);
  EXPECT_EQ(StatusOf(1), STATE_FAIL);
  EXPECT_EQ(dialog.Label(1004).Text(), QStringLiteral("2"));

  // A list the service refuses shows its text and adds nothing.
  SetRoutes(ParseJson(R"({"json": {"result": "false"}})"), InfoGo(21));
  SendBoard("79");
  ASSERT_TRUE(Wait([&] { return popups_.Texts("box").size() == 1; }));
  EXPECT_EQ(dialog.Items().RowCount(), 2);
}

TEST_F(UploaderIntakeTest, ARefusedLoginLeavesTheFileAloneButTakesCopyData) {
  SetRoutes(Board({{"a.bin", 10}}), InfoGo(21));
  ASSERT_TRUE(web_.SetRoutes(R"({"/api/client/auth_login.php": {"json": {"result": "false"}},
      "/api/client/upload_list.php": {"json": {"result": "true", "list": []}}})"));
  // Board 77 followed by a zero byte, in the form the launcher writes.
  WriteRequestFile(std::string("77\0", 3));
  CVellicoreUploaderDlg& dialog = Open();
  ASSERT_TRUE(Wait([&] { return RequestsTo("auth_login.php").size() == 1; }));
  skintest::WaitFor([] { return false; }, 5 * timings_.pollMs);
  // After the refused login no polling timer runs, so the request file is left untouched.
  EXPECT_FALSE(dialog.HasTimer(TIMER_POLL_REQUEST_FILE));
  EXPECT_TRUE(fs::exists(RequestFile()));
  EXPECT_TRUE(dialog.isVisible());
  SendBoard("80");
  // Copy data is still taken: board 80 is the only list ever asked for, and 77 from the file never
  // is.
  EXPECT_TRUE(Wait([&] { return BoardsAsked() == std::vector<std::string>{"board_no=80"}; }));
}

TEST_F(UploaderIntakeTest, OnlyARegularRequestFileOfOurOwnIsReadAndDeleted) {
  SetRoutes(Board({{"a.bin", 10}}), InfoGo(21));
  Open();
  ASSERT_TRUE(LoggedIn());
  const fs::path target = Files() / "target";
  // Two bytes; the size check at the end shows the request was never written through the link.
  std::ofstream(target) << "66";
  struct Case {
    const char* what;
    std::function<bool()> make;  // false: not possible here
    bool taken;
  } cases[] = {
      {"a link to a file", [&] { return symlink(target.c_str(), RequestFile().c_str()) == 0; }, false},
      {"a FIFO", [&] { return mkfifo(RequestFile().c_str(), 0600) == 0; }, false},
      {"another user's file",
       [&] {
         WriteRequestFile("65");
         // Changing ownership needs root, so for any other user this case cannot be built and is
         // skipped.
         return geteuid() == 0 && chown(RequestFile().c_str(), 65534, 65534) == 0;
       },
       false},
      {"over a MiB", [&] { WriteRequestFile(std::string(kMaxUploadRequestBytes + 1, '7')); return true; }, false},
      {"empty, for now", [&] { WriteRequestFile(""); return true; }, false},
      {"the launcher's request", [&] { WriteRequestFile(std::string("77\0", 3)); return true; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    // Each case starts without a leftover request file; the error is ignored because the file may
    // not exist.
    fs::remove(RequestFile(), ignored);
    const size_t before = BoardsAsked().size();
    if (!c.make()) continue;
    if (c.taken) {
      EXPECT_TRUE(Wait([&] { return !fs::exists(RequestFile(), ignored); }));
      EXPECT_TRUE(Wait([&] { return BoardsAsked().size() == before + 1; }));
      EXPECT_EQ(BoardsAsked().back(), "board_no=77");
    } else {
      skintest::WaitFor([] { return false; }, 5 * timings_.pollMs);
      // symlink_status also sees a link or a FIFO itself, and the entry must still be there
      // because it was not taken.
      EXPECT_TRUE(fs::exists(fs::symlink_status(RequestFile())));
      EXPECT_EQ(BoardsAsked().size(), before);
    }
  }
  EXPECT_EQ(fs::file_size(target), 2u);
}

}  // namespace
}  // namespace dialog_test
