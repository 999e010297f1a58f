// Shoots the main dialog offscreen into downloader-screenshots/ beside the test
// program: idle with a row in every status, and in the middle of a run against a
// real vsftpd (root only). Pixel probes pin what a person would see go wrong: the
// save folder's rounded box, a caption turning blue with its switch, controls that
// overlap or stick out of the window's shape, and texts cut off by their labels.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>

#include "skin/Label.h"
#include "skin/RowStatus.h"
#include "skin/SkinButton.h"
#include "skin/SkinListCtrl.h"
#include "skin/SkinProgressEx.h"
#include "tests/downloader/DownloaderTestSupport.h"
#include "tests/fixtures/VsftpdServer.h"
#include "tests/skin/ShapedScreenshot.h"

namespace downloader_test {
namespace {

constexpr char kFolder[] = "downloader-screenshots";
const QRgb kCaptionOn = qRgb(52, 162, 241);

class DownloaderScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(env_.Web().Running()) << env_.Web().Error(); }

  static QRect Place(const QWidget& widget) { return widget.geometry(); }

  DownloaderTestEnv env_;
};

TEST_F(DownloaderScreenshotTest, IdleWithARowInEveryStatus) {
  env_.SeedSettings(2);
  const std::vector<ListedFile> files = {
      {101, "여름휴가_브이로그.mp4", 734 * kMiB, "s1"}, {102, "강의자료_3주차.pdf", 5 * kMiB + 321, "s2"},
      {103, "사진모음.zip", 96 * kMiB, "s3"},           {104, "프로젝트_최종본.hwp", 812 * kKiB, "s4"},
      {105, "음악앨범_2024.flac", 312 * kMiB, "s5"},     {106, "설치파일.iso", 2048 * kMiB, "s6"},
      {107, "차단된_영상.avi", 120 * kMiB, "s7"},
  };
  ASSERT_TRUE(env_.SetRoutes({ListReply(files)}, {TicketReply(4)}));
  DialogRun run;
  ASSERT_TRUE(run.StartWithRequest(RequestJson({"1"}, {"7"}), files.size()));
  CVellicoreDownloaderDlg& dialog = run.Dialog();
  CDownItemManager& items = dialog.Items();
  // Each row driven to its status, with the progress column a person would see there.
  const struct {
    int32_t status;
    const char* percent;
  } rows[] = {{STATE_WAIT, "0"},      {STATE_TRANSFER, "47"}, {STATE_STOP, "12"},   {STATE_FAIL, "3"},
              {STATE_COMPLETE, "100"}, {STATE_PICKED, "0"},    {STATE_BLOCKED, "0"}};
  for (int row = 0; row < int(std::size(rows)); ++row) {
    items.SetStatus(items.Item(row), rows[row].status);
    dialog.List().SetItemText(row, 3, QString::fromLatin1(rows[row].percent));
  }
  dialog.DeleteRows(6);  // with nothing selected it only recounts the figures
  ASSERT_TRUE(run.Click("CHK_CLOSE"));
  dialog.List().selectRow(2);
  EXPECT_EQ(dialog.Label(1002).Text(), QStringLiteral("5"));  // neither waiting nor stopped
  const QImage shot = skintest::SaveShaped(dialog, kFolder, "main-dialog-every-status.png");

  // The save folder's box: its fill, a square top-right corner on the grey border,
  // and a rounded top-left corner that lets the skin show.
  const QRect box = Place(dialog.Label(1014));
  EXPECT_TRUE(skintest::Near(shot.pixel(box.right() - 4, box.center().y()), qRgb(240, 240, 240)));
  EXPECT_TRUE(skintest::Near(shot.pixel(box.right(), box.top()), qRgb(170, 170, 170)));
  EXPECT_TRUE(skintest::Near(shot.pixel(box.right(), box.bottom()), qRgb(170, 170, 170)));
  EXPECT_FALSE(skintest::Near(shot.pixel(box.left(), box.top()), qRgb(170, 170, 170), 30));
  EXPECT_FALSE(skintest::Near(shot.pixel(box.left(), box.top()), qRgb(240, 240, 240)));
  // The folder's text is written inside it.
  EXPECT_GT(skintest::Count(shot, box.adjusted(2, 2, -2, -2), skintest::Dark), 20);

  // The switched-on caption is drawn blue, the other one black.
  const auto blue = [](QRgb p) { return skintest::Near(p, kCaptionOn, 40); };
  EXPECT_GT(skintest::Count(shot, Place(dialog.Label(1016)), blue), 10);
  EXPECT_EQ(skintest::Count(shot, Place(dialog.Label(1017)), blue), 0);
  EXPECT_GT(skintest::Count(shot, Place(dialog.Label(1017)), skintest::Dark), 10);

  for (int row = 0; row < int(std::size(rows)); ++row) items.SetStatus(items.Item(row), STATE_WAIT);
}

TEST_F(DownloaderScreenshotTest, ControlsStayInsideTheShapeApartAndTheirTextsFit) {
  env_.SeedSettings(1);
  ASSERT_TRUE(env_.SetRoutes({}, {}));
  DialogRun run;
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForLogin());
  CVellicoreDownloaderDlg& dialog = run.Dialog();
  const QRegion shape = dialog.SkinRegion();
  ASSERT_FALSE(shape.isEmpty());

  std::vector<std::pair<QString, QRect>> placed;
  for (const char* name : {"BTN_EXIT", "BTN_BLIND", "BTN_MIN", "BTN_SOLUTION", "BTN_FOLDER_OPEN", "BTN_SETUP",
                           "BTN_DOWNLOAD", "BTN_CLOSE", "BTN_PLAY", "CHK_CLOSE", "CHK_PC_CLOSE", "BTN_TOP", "BTN_UP",
                           "BTN_DOWN", "BTN_BOTTOM", "BTN_SELECT_DEL", "BTN_FINISH_DEL"}) {
    const CSkinButton* button = dialog.FindSkinButton(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isVisible()) << name;
    placed.emplace_back(QString::fromLatin1(name), Place(*button));
  }
  // "BTN_STOP" takes the place of "BTN_DOWNLOAD" while downloading.
  EXPECT_EQ(Place(*dialog.FindSkinButton(QStringLiteral("BTN_STOP"))).topRight(),
            Place(*dialog.FindSkinButton(QStringLiteral("BTN_DOWNLOAD"))).topRight());
  for (int control : {1001, 1002, 1003, 1004, 1006, 1009, 1010, 1011, 1013, 1014, 1015, 1016, 1017}) {
    const CLabel& label = dialog.Label(control);
    ASSERT_TRUE(label.isVisible()) << control;
    placed.emplace_back(QString::number(control), Place(label));
    if (control == 1014) continue;  // a folder path may run past its box
    // Bold labels in the substituted font: what the widest text each shows needs.
    QString widest = label.Text();
    if (control == 1002 || control == 1004) widest = QStringLiteral("999");
    if (control == 1006) widest = QStringLiteral("1023 KB");
    EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(widest), label.width())
        << control << " " << widest.toStdString();
    // The faces the dialog names resolve to installed Korean fonts, in bold.
    const QFontInfo drawn(label.font());
    EXPECT_EQ(drawn.family(), control >= 1015 ? QStringLiteral("NanumMyeongjo") : QStringLiteral("NanumGothicCoding"))
        << control;
    EXPECT_TRUE(drawn.bold()) << control;
  }
  placed.emplace_back(QStringLiteral("progress"), Place(dialog.Progress()));
  placed.emplace_back(QStringLiteral("list"), Place(dialog.List()));
  for (size_t i = 0; i < placed.size(); ++i) {
    EXPECT_EQ(shape.intersected(placed[i].second), QRegion(placed[i].second)) << placed[i].first.toStdString();
    for (size_t j = i + 1; j < placed.size(); ++j) {
      EXPECT_FALSE(placed[i].second.intersects(placed[j].second))
          << placed[i].first.toStdString() << " overlaps " << placed[j].first.toStdString();
    }
  }
}

TEST_F(DownloaderScreenshotTest, InTheMiddleOfARunAgainstVsftpd) {
  VsftpdServer server;
  server.SetAnonMaxRate(1 * kMiB);  // per session: both files are still under way when shot
  START_VSFTPD_OR_SKIP(server);
  env_.SeedSettings(2);
  std::vector<ListedFile> files = {
      {301, "여름휴가_브이로그.mp4", 12 * kMiB, "s301"}, {302, "blocked_clip.avi", 2 * kMiB, "s302"},
      {303, "강의자료_전체.zip", 10 * kMiB, "s303"},     {304, "사진모음.zip", 3 * kMiB, "s304"},
      {305, "음악앨범.flac", 4 * kMiB, "s305"},
  };
  files[1].filterHash = "BAD1";
  for (const ListedFile& file : files) {
    ASSERT_TRUE(server.PutRootFile(file.storage, PatternBytes(file.size, uint64_t(file.fileNo))));
  }
  ASSERT_TRUE(env_.Filter().WriteRules(
      R"({"download": [{"name": "blocked_clip.avi", "entries": [{"kind": 1, "title": "t"}]}]})"));
  ASSERT_TRUE(env_.SetRoutes({ListReply(files)}, {TicketReply(4, server.Port())}, Json::Value(), "3"));
  DialogRun run;
  ASSERT_TRUE(run.StartWithRequest(RequestJson({"1"}, {"7"}), files.size()));
  CVellicoreDownloaderDlg& dialog = run.Dialog();
  ASSERT_TRUE(run.Click("BTN_DOWNLOAD"));
  const auto underWay = [&](int row) {
    const _DOWN_ITEM_INFO* item = dialog.Items().Item(row);
    return item->status == STATE_TRANSFER && item->done * 100 >= item->file_size * 20;
  };
  ASSERT_TRUE(run.WaitFor([&] { return underWay(0) && underWay(2); }, 60000));
  EXPECT_EQ(run.Statuses()[1], STATE_BLOCKED);
  EXPECT_EQ(run.Statuses()[3], STATE_WAIT);
  EXPECT_EQ(dialog.Label(1004).Text(), QStringLiteral("5"));
  EXPECT_EQ(dialog.Label(1002).Text(), QStringLiteral("3"));
  EXPECT_NE(dialog.Label(1011).Text(), QStringLiteral("00:00:00"));
  EXPECT_GT(dialog.Progress().Pos(), 0);
  EXPECT_TRUE(dialog.FindSkinButton(QStringLiteral("BTN_STOP"))->isVisible());
  skintest::SaveShaped(dialog, kFolder, "main-dialog-mid-download.png");
  ASSERT_TRUE(run.Click("BTN_STOP"));
  ASSERT_TRUE(run.WaitFor([&] { return run.RunIdle(); }, 15000));
}

}  // namespace
}  // namespace downloader_test
