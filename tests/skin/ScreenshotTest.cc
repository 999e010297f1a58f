// Renders the skinned dialogs offscreen and writes them as PNG into the build folder
// (skin-screenshots/ beside the test program), with everything outside the window
// shape transparent, as a desktop would show them.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QStyle>
#include <deque>

#include "skin/Label.h"
#include "skin/NoticeDlg.h"
#include "skin/RowStatus.h"
#include "skin/SkinButton.h"
#include "skin/SkinListCtrl.h"
#include "skin/SkinPictures.h"
#include "skin/SkinProgressEx.h"
#include "skin/TALQErrDlg.h"
#include "tests/skin/ShapedScreenshot.h"
#include "tests/skin/SkinTestSupport.h"

namespace {

// There is one record per list row, and its address is handed to the list as item data.
struct Row {
  int32_t status;
};

class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    skintest::App();
    CSkinPictures::Select(SkinProgram::Downloader);
  }
  // This puts the Uploader pictures back so that later tests do not inherit the Downloader set
  // chosen in SetUp.
  void TearDown() override { CSkinPictures::Select(SkinProgram::Uploader); }
};

TEST_F(ScreenshotTest, MainDialogWithARowInEveryStatus) {
  CSkinDialog dialog;
  dialog.SetSkin(129);
  const std::pair<const char*, int> buttons[] = {
      {"BTN_EXIT", 146},      {"BTN_BLIND", 132},       {"BTN_MIN", 135},         {"BTN_SOLUTION", 133},
      {"BTN_FOLDER_OPEN", 147}, {"BTN_SETUP", 148},     {"BTN_DOWNLOAD", 180},    {"BTN_STOP", 181},
      {"BTN_CLOSE", 189},     {"BTN_PLAY", 190},        {"BTN_TOP", 193},         {"BTN_UP", 194},
      {"BTN_DOWN", 192},      {"BTN_BOTTOM", 191},      {"BTN_SELECT_DEL", 195},  {"BTN_FINISH_DEL", 196},
  };
  // The false flag makes these push buttons, which are cut from their picture ids.
  for (const auto& [name, id] : buttons) dialog.AddSkinButton(id, name, false);
  // Both check boxes share one picture id.
  dialog.AddSkinButton(159, "CHK_CLOSE", true);
  dialog.AddSkinButton(159, "CHK_PC_CLOSE", true);
  dialog.ShowSkinButton("BTN_STOP", false);
  dialog.MoveSkinButton("BTN_EXIT", 616, 9);
  // Each Place call puts a button beside an anchor button with the given gap, so the title bar row
  // is built right to left from BTN_EXIT.
  dialog.PlaceSkinButton("BTN_BLIND", "BTN_EXIT", CSkinDialog::kPlaceLeft, 0);
  dialog.PlaceSkinButton("BTN_MIN", "BTN_BLIND", CSkinDialog::kPlaceLeft, 0);
  dialog.MoveSkinButton("BTN_TOP", 35, 401);
  dialog.PlaceSkinButton("BTN_UP", "BTN_TOP", CSkinDialog::kPlaceRight, 0);
  dialog.PlaceSkinButton("BTN_DOWN", "BTN_UP", CSkinDialog::kPlaceRight, 0);
  dialog.PlaceSkinButton("BTN_BOTTOM", "BTN_DOWN", CSkinDialog::kPlaceRight, 0);
  dialog.PlaceSkinButton("BTN_SELECT_DEL", "BTN_BOTTOM", CSkinDialog::kPlaceRight, 20);
  dialog.PlaceSkinButton("BTN_FINISH_DEL", "BTN_SELECT_DEL", CSkinDialog::kPlaceRight, 5);
  dialog.MoveSkinButton("BTN_SOLUTION", 20, 455);
  dialog.MoveSkinButton("BTN_CLOSE", 539, 455);
  dialog.PlaceSkinButton("BTN_DOWNLOAD", "BTN_CLOSE", CSkinDialog::kPlaceLeft, 5);
  // BTN_STOP is hidden above, yet it takes the same slot left of BTN_CLOSE as BTN_DOWNLOAD and
  // still serves as the anchor for BTN_PLAY.
  dialog.PlaceSkinButton("BTN_STOP", "BTN_CLOSE", CSkinDialog::kPlaceLeft, 5);
  dialog.PlaceSkinButton("BTN_PLAY", "BTN_STOP", CSkinDialog::kPlaceLeft, 5);
  dialog.MoveSkinButton("BTN_SETUP", 550, 64);
  dialog.PlaceSkinButton("BTN_FOLDER_OPEN", "BTN_SETUP", CSkinDialog::kPlaceLeft, 5);
  dialog.MoveSkinButton("CHK_CLOSE", 483, 406);
  dialog.PlaceSkinButton("CHK_PC_CLOSE", "CHK_CLOSE", CSkinDialog::kPlaceRight, 59);
  dialog.SetSkinButtonCheck("CHK_CLOSE", true);

  struct LabelLayout {
    QRect place;
    const char* text;
    const char* face;
    bool blue;
  } labels[] = {
      {{20, 70, 55, 22}, "저장위치", "consolas", false},  {{35, 126, 55, 22}, "전체파일", "consolas", false},
      {{92, 125, 30, 22}, "3", "consolas", false},       {{123, 125, 10, 22}, "/", "consolas", false},
      {{134, 125, 30, 22}, "8", "consolas", false},      {{335, 125, 55, 22}, "전송속도", "consolas", false},
      {{400, 125, 75, 22}, "328.0MB", "consolas", false}, {{495, 126, 55, 22}, "남은시간", "consolas", false},
      {{550, 125, 70, 22}, "00:01:25", "consolas", false}, {{370, 405, 100, 20}, "전송 완료 후", "명조", false},
      {{502, 405, 50, 20}, "창 닫기", "명조", true},      {{580, 405, 55, 20}, "PC 종료", "명조", false},
  };
  // A deque does not move its elements when it grows, which is needed because QObject-based labels
  // cannot be moved or copied.
  std::deque<CLabel> labelWidgets;
  for (const LabelLayout& layout : labels) {
    CLabel& label = labelWidgets.emplace_back(&dialog);
    label.setGeometry(layout.place);
    label.SetHollowBackground(true);
    label.SetTextColor(layout.blue ? QColor(52, 162, 241) : QColor(Qt::black));
    label.SetFontSize(-13);
    label.SetFontName(QString::fromUtf8(layout.face));
    label.SetFontBold();
    label.SetText(QString::fromUtf8(layout.text));
  }
  CLabel folder(&dialog);
  folder.setGeometry(80, 65, 345, 30);
  folder.SetBkColor(QColor(240, 240, 240));
  folder.SetRoundedBackground(7);
  folder.SetText(QStringLiteral(" /home/사용자/다운로드/벨리코어"));

  SkinProgressEx progress;
  progress.Create(QRect(35, 155, 590, 22), &dialog);
  progress.SetPos(40);

  // kToolTipFileName is the tooltip mode chosen for this list.
  CSkinListCtrl list(&dialog, CSkinListCtrl::kToolTipFileName);
  list.setGeometry(22, 190, 616, 200);
  list.horizontalHeader()->hide();
  list.InsertColumn(0, QStringLiteral("상태"), Qt::AlignHCenter, 70);
  list.InsertColumn(1, QStringLiteral("파일이름"), Qt::AlignLeft, 271);
  list.InsertColumn(2, QStringLiteral("용량"), Qt::AlignHCenter, 120);
  list.InsertColumn(3, QStringLiteral("전송상태"), Qt::AlignHCenter, 155);
  // The hit column count is set to the four columns inserted above.
  list.SetHitColumnCount(4);
  const struct {
    int32_t status;
    const char* name;
    const char* size;
    const char* percent;
  } rows[] = {
      {STATE_COMPLETE, "여름휴가_브이로그.mp4", "1.2 GB/1.2 GB", "100"},
      {STATE_TRANSFER, "강의자료_3주차.pdf", "12.4 MB/31.0 MB", "40"},
      {STATE_WAIT, "사진모음.zip", "0 B/820 MB", "0"},
      {STATE_STOP, "음악앨범_01.flac", "30 MB/95 MB", "31"},
      {STATE_FAIL, "설치파일.iso", "1.1 GB/4.3 GB", "26"},
      {STATE_PICKED, "다큐멘터리.mkv", "0 B/2.0 GB", "0"},
      {STATE_FILTERING, "동영상_편집본.avi", "0 B/700 MB", "0"},
      {STATE_BLOCKED, "차단된_파일.mp4", "0 B/350 MB", "0"},
  };
  // The records are kept in a deque so that the pointers given to SetItemData stay valid while
  // more rows are appended.
  std::deque<Row> records;
  const QIcon fileIcon = dialog.style()->standardIcon(QStyle::SP_FileIcon);
  for (const auto& r : rows) {
    records.push_back({r.status});
    // Inserting at GetItemCount appends, and the returned index is used for the cell texts.
    const int row = list.InsertItem(list.GetItemCount(), QString(), fileIcon);
    list.SetItemText(row, 1, QString::fromUtf8(r.name));
    list.SetItemText(row, 2, QString::fromUtf8(r.size));
    list.SetItemText(row, 3, QString::fromUtf8(r.percent));
    list.SetItemData(row, &records.back());
  }
  list.selectRow(1);
  dialog.show();
  // Eight rows do not fit in 200 px, and the name column narrows only once the layout has run, so
  // the check waits for it.
  ASSERT_TRUE(skintest::WaitFor([&] { return list.NameColumnNarrowed(); }));  // 8 rows need the scroll bar
  skintest::SaveShaped(dialog, "skin-screenshots", "main-dialog-with-list.png");
}

TEST_F(ScreenshotTest, NoticeWithAndWithoutCancel) {
  CNoticeDlg info;
  info.SetMessage(QStringLiteral("다운로드가 완료되었습니다!\r\n\r\n성공 6개, 실패 1개, 차단 1개"));
  info.SetSizeKind(2);
  info.show();
  skintest::SaveShaped(info, "skin-screenshots", "notice.png");

  CNoticeDlg confirm;
  confirm.SetMessage(QStringLiteral("프로그램을 종료하시겠습니까?"));
  confirm.SetWithCancel(true);
  confirm.show();
  skintest::SaveShaped(confirm, "skin-screenshots", "notice-with-cancel.png");
}

TEST_F(ScreenshotTest, BlockedContentNotice) {
  TALQErrDlg blocked;
  blocked.SetSkinKind(2);
  blocked.show();
  const QImage shot = skintest::SaveShaped(blocked, "skin-screenshots", "blocked-notice.png");
  // The corner pixel lies outside the window shape, so SaveShaped left it fully transparent.
  EXPECT_EQ(qAlpha(shot.pixel(0, 0)), 0);  // a cut corner
  EXPECT_EQ(qAlpha(shot.pixel(200, 170)), 255);
}

}  // namespace
