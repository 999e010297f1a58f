// Renders the upload dialog offscreen in the middle of an upload (to a vsftpd slowed by
// its rate limit) and the summary notice at the end of a run, and writes them as PNG
// into uploader-screenshots/ beside the test program.
#include <gtest/gtest.h>

#include "skin/NoticeDlg.h"
#include "tests/fixtures/VsftpdServer.h"
#include "tests/skin/ShapedScreenshot.h"
#include "tests/uploader/DialogTestSupport.h"

namespace dialog_test {
namespace {

constexpr int64_t kMiB = 1 << 20;
constexpr char kFolder[] = "uploader-screenshots";

class UploaderScreenshotTest : public UploaderDialogTest {};

TEST_F(UploaderScreenshotTest, TheDialogInTheMiddleOfAnUpload) {
  VsftpdServer server({VsftpdLogin::kStorageAccount, 16 << 20});
  START_VSFTPD_OR_SKIP(server);
  const std::vector<BoardFile> files = {
      {"여름휴가_브이로그.mp4", 48 * kMiB}, {"강의자료_3주차.pdf", 5 * kMiB + 321}, {"사진모음.zip", 3 * kMiB}};
  SetRoutes(Board(files), InfoGo(server.Port()), ParseJson(R"({"json": {"error": "404"}})"));
  CVellicoreUploaderDlg& dialog = Open();
  ASSERT_TRUE(LoggedIn());
  SendBoard("77");
  ASSERT_TRUE(Wait([&] {
    const _UPLOAD_ITEM* record = dialog.Items().RecordAt(0);
    return record && record->status == STATE_TRANSFER && record->position * 100 >= record->file_size * 40;
  }, 60000));
  // The figures of the last progress message, as a person sees them.
  EXPECT_EQ(dialog.Label(1002).Text(), QStringLiteral("1"));
  EXPECT_EQ(dialog.Label(1004).Text(), QStringLiteral("3"));
  EXPECT_NE(dialog.Label(1011).Text(), QStringLiteral("00:00:00"));
  EXPECT_GT(dialog.Progress().Pos(), 20);
  skintest::SaveShaped(dialog, kFolder, "upload-dialog-mid-upload.png");
  dialog.Exit();
}

TEST_F(UploaderScreenshotTest, TheSummaryNotice) {
  ASSERT_TRUE(filter_.WriteRules(R"({"upload": [{"name": "c.avi", "answer": 18}]})"));
  SetRoutes(Board({{"a.mp4", 3 * kMiB, "movie"}, {"b.zip", 12 * kMiB}, {"c.avi", kMiB, "movie"}}), InfoGo(21));
  bool saved = false;
  popups_.onShow = [&](const TestPopups::Shown& shown) {
    if (shown.kind != "notice" || !shown.text.startsWith(QStringLiteral("업로드가 완료"))) return;
    CNoticeDlg notice(dialog_.get());
    notice.SetMessage(shown.text);
    notice.SetSizeKind(shown.sizeKind);
    notice.show();
    skintest::SaveShaped(notice, kFolder, "upload-summary-notice.png");
    saved = true;
  };
  Open();
  ASSERT_TRUE(LoggedIn());
  SendBoard("77");
  EXPECT_TRUE(Wait([&] { return saved; }));
}

}  // namespace
}  // namespace dialog_test
