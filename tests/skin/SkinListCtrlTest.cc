/*
 * Checks the skinned list control by rendering its viewport offscreen and testing pixels, plus its
 * pure helpers for status texts and progress fill widths. Each row may carry a pointer to a
 * RowRecord. Rows with one get drawn status text in column 0 and a progress bar in column 3, whose
 * text is the percent. Rows without one fall back to standard drawing. SetUp hides the header, so
 * row n starts at y = 29 * n, and the geometry numbers in the tests rest on that and on the fixed
 * column widths. Screenshots are taken after processing events so layout and painting have run.
 */
#include "skin/SkinListCtrl.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>
#include <deque>

#include "skin/RowStatus.h"
#include "skin/SkinHeaderCtrl.h"
#include "tests/skin/SkinTestSupport.h"

namespace {

using skintest::Count;
using skintest::Dark;
using skintest::Whiteish;

// Row data handed to the list by pointer through SetItemData; the file-name tooltip mode reads
// fileName only through the reader the test installs.
struct RowRecord {
  int32_t status;
  QString fileName;
};

// The progress fill colour; Blue matches it exactly, with no tolerance.
const QRgb kBlue = qRgb(52, 162, 241);
bool Blue(QRgb p) { return p == kBlue; }

TEST(RowStatusTest, TextsOfTheStatusCodes) {
  // Codes without a text give an empty string: the picked state, the unused 3 and 7, and the
  // out-of-range -1 and 11.
  const std::pair<int32_t, const char*> cases[] = {
      {STATE_WAIT, "대기중"}, {STATE_TRANSFER, "전송중"}, {STATE_STOP, "중지"},   {STATE_FAIL, "실패"},
      {STATE_COMPLETE, "완료"}, {STATE_PICKED, ""},       {STATE_FILTERING, "필터링"}, {STATE_BLOCKED, "차단"},
      {3, ""},                 {7, ""},                   {-1, ""},                 {11, ""},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(GetStatusText(status), QString::fromUtf8(text)) << status;
}

TEST(ProgressFillTest, PercentTextBecomesAFilledWidth) {
  struct Case {
    const char* text;
    int width, filled;
  } cases[] = {
      {"40", 148, 59}, {"50", 148, 74}, {"100", 148, 148}, {"0", 148, 0},  {"", 148, 0},
      {"abc", 148, 0}, {"7x", 100, 7},  {"-5", 148, 0},    {"150", 148, 148}, {"99999999999", 148, 148},
      {"1", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CSkinListCtrl::ProgressFillWidth(QString::fromUtf8(c.text), c.width), c.filled) << c.text;
  }
}

// A list laid out as the download client lays it out: 616 pixels wide, no header,
// columns 70 / 271 / 120 / 155.
class SkinListCtrlTest : public ::testing::Test, protected skintest::WithApp {
 protected:
  void SetUp() override {
    skintest::App();
    // 70 + 271 + 120 + 155 = 616, so the four columns exactly fill the width while no scroll bar
    // shows.
    list.setGeometry(0, 0, 616, 300);
    list.InsertColumn(0, QStringLiteral("상태"), Qt::AlignHCenter, 70);
    list.InsertColumn(1, QStringLiteral("파일이름"), Qt::AlignLeft, CSkinListCtrl::kNameColumnWide);
    list.InsertColumn(2, QStringLiteral("용량"), Qt::AlignHCenter, 120);
    list.InsertColumn(3, QStringLiteral("전송상태"), Qt::AlignHCenter, 155);
    // All four columns answer hit tests and tooltips; a later test lowers this to 1.
    list.SetHitColumnCount(4);
    list.horizontalHeader()->hide();
    list.show();
  }

  int AddRow(int32_t status, const QString& percent, const QString& name = QStringLiteral("영상.mp4")) {
    records.push_back({status, name});
    // Rows go at the end with empty column 0 text; the status text is drawn from the record, not
    // from the cell.
    const int row = list.InsertItem(list.GetItemCount(), QString());
    list.SetItemText(row, 1, name);
    list.SetItemText(row, 2, QStringLiteral("1.2 MB/3.0 MB"));
    list.SetItemText(row, 3, percent);
    // The pointer is taken from the deque's back after push_back, which never moves existing
    // elements, so earlier rows' pointers stay valid.
    list.SetItemData(row, &records.back());
    return row;
  }

  QImage Shot() {
    QApplication::processEvents();
    return list.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  // Column 3 starts at 70 + 271 + 120 = 461; the bar sits 4 pixels in at 465, is 148 wide and 22
  // tall, and starts 3 pixels below each 29-pixel row top.
  static QRect Bar(int row) { return QRect(465, row * 29 + 3, 148, 22); }

  CSkinListCtrl list;
  std::deque<RowRecord> records;  // stable addresses
};

TEST_F(SkinListCtrlTest, StatusColumnShowsTheTextOfEachStatus) {
  // Code 3 has no text, so its row must show no dark pixels in column 0.
  const int32_t statuses[] = {0, 1, 2, 4, 5, 6, 8, 10, 3};
  for (int32_t s : statuses) AddRow(s, QStringLiteral("10"));
  const QImage shot = Shot();
  for (int row = 0; row < 9; ++row) {
    // Dark pixels inside column 0 tell whether any status text was drawn.
    const int dark = Count(shot, QRect(0, row * 29 + 2, 69, 25), Dark);
    if (GetStatusText(statuses[row]).isEmpty()) {
      EXPECT_EQ(dark, 0) << statuses[row];
    } else {
      EXPECT_GT(dark, 10) << statuses[row];
    }
  }
}

TEST_F(SkinListCtrlTest, ProgressBarFillsItsShareWithTheStatusWrittenOverIt) {
  AddRow(STATE_TRANSFER, "40");
  AddRow(STATE_COMPLETE, "100");
  AddRow(STATE_WAIT, "0");
  AddRow(STATE_PICKED, "50");
  const QImage shot = Shot();

  // 40 %: 59 of 148 pixels blue, the rest white; black text right of the fill.
  const QRect bar = Bar(0);
  EXPECT_EQ(shot.pixel(bar.left() + 5, bar.center().y()), kBlue);
  EXPECT_EQ(shot.pixel(bar.left() + 50, bar.top() + 3), kBlue);
  // The 40 % fill covers 59 pixels, x 465 to 523, so offsets 57 and 61 sit on either side of its
  // edge.
  EXPECT_EQ(shot.pixel(bar.left() + 57, bar.bottom() - 5), kBlue);
  EXPECT_EQ(shot.pixel(bar.left() + 61, bar.top() + 3), qRgb(255, 255, 255));
  EXPECT_EQ(shot.pixel(bar.right() - 5, bar.center().y()), qRgb(255, 255, 255));
  EXPECT_EQ(shot.pixel(bar.left() + 70, bar.top()), qRgb(204, 204, 204));  // the bar's outline
  EXPECT_GT(Count(shot, QRect(bar.left() + 60, bar.top() + 2, 80, 18), Dark), 10);

  // 100 %: all blue but for the white caption.
  const QRect full = Bar(1).adjusted(3, 2, -3, -2);
  // Blue has red 52, so pixels with red above 150 inside a full bar are the white caption.
  EXPECT_GT(Count(shot, full, [](QRgb p) { return qRed(p) > 150; }), 10);
  EXPECT_EQ(Count(shot, full, Dark), 0);
  EXPECT_EQ(shot.pixel(Bar(1).right() - 3, Bar(1).center().y()), kBlue);

  // 0 %: no fill at all.
  EXPECT_EQ(Count(shot, Bar(2), Blue), 0);

  // A picked row has no status text: a clean half-filled bar.
  const QRect half = Bar(3).adjusted(3, 2, -3, -2);
  EXPECT_GT(Count(shot, half, Blue), 500);
  // Half of 148 is 74 pixels of fill, so the first 70 columns of the inset area lie wholly in
  // blue, with no white and no text.
  EXPECT_EQ(Count(shot, QRect(half.left(), half.top(), 70, half.height()), Whiteish), 0);
  EXPECT_EQ(Count(shot, half, Dark), 0);
}

TEST_F(SkinListCtrlTest, SelectedRowIsTintedButForItsFirstTwentyPixels) {
  AddRow(STATE_WAIT, "0");
  AddRow(STATE_COMPLETE, "100");
  list.selectRow(1);
  const QImage shot = Shot();
  const int y = 29 + 2;
  // x 10 lies in the first twenty pixels, which keep plain white; x 25 and x 200 carry the
  // selection tint.
  EXPECT_EQ(shot.pixel(10, y), qRgb(255, 255, 255));
  EXPECT_EQ(shot.pixel(25, y), qRgb(245, 248, 249));
  EXPECT_EQ(shot.pixel(200, y), qRgb(245, 248, 249));
  EXPECT_EQ(shot.pixel(70, y + 10), qRgb(255, 255, 255));  // the white column separator
  EXPECT_EQ(shot.pixel(200, 2), qRgb(255, 255, 255));       // the other row stays white
}

TEST_F(SkinListCtrlTest, IconAndNameShareColumnOne) {
  QPixmap red(16, 16);
  red.fill(Qt::red);
  const int row = AddRow(STATE_TRANSFER, "10", QStringLiteral("사진.jpg"));
  list.SetItemIcon(row, QIcon(red));
  const QImage shot = Shot();
  // The 16-pixel icon stands 8 pixels below the row's top, 75 right of its left.
  EXPECT_EQ(shot.pixel(75 + 8, 8), qRgb(255, 0, 0));
  EXPECT_EQ(shot.pixel(75 + 8, 23), qRgb(255, 0, 0));
  EXPECT_NE(shot.pixel(75 + 8, 7), qRgb(255, 0, 0));
  EXPECT_NE(shot.pixel(75 + 8, 24), qRgb(255, 0, 0));
  EXPECT_NE(shot.pixel(74, 14), qRgb(255, 0, 0));
  // The name is drawn right of the icon, inside column 1.
  EXPECT_GT(Count(shot, QRect(100, 4, 80, 21), Dark), 10);
}

TEST_F(SkinListCtrlTest, RowWithoutRecordIsLeftToStandardDrawing) {
  // No SetItemData call here, so the row has no record.
  const int row = list.InsertItem(0, QString());
  list.SetItemText(row, 3, QStringLiteral("50"));
  const QImage shot = Shot();
  EXPECT_EQ(Count(shot, Bar(0), Blue), 0);
  // Column 3 begins at 461; without a record, "50" is drawn as text and no bar appears.
  EXPECT_GT(Count(shot, QRect(461, 2, 155, 25), Dark), 3);  // "50" as plain text
}

TEST_F(SkinListCtrlTest, NameColumnNarrowsWhileTheScrollBarShows) {
  // At height 200, twelve 29-pixel rows (348 pixels) overflow and bring a vertical scroll bar;
  // three rows (87 pixels) fit again.
  list.resize(616, 200);
  for (int i = 0; i < 12; ++i) AddRow(STATE_WAIT, "0");
  ASSERT_TRUE(skintest::WaitFor([&] { return list.NameColumnNarrowed(); }));
  EXPECT_EQ(list.columnWidth(1), CSkinListCtrl::kNameColumnNarrow);
  while (list.GetItemCount() > 3) list.DeleteItem(0);
  ASSERT_TRUE(skintest::WaitFor([&] { return !list.NameColumnNarrowed(); }));
  EXPECT_EQ(list.columnWidth(1), CSkinListCtrl::kNameColumnWide);
}

TEST_F(SkinListCtrlTest, TooltipsShowCellTextsShorterThanEighty) {
  AddRow(STATE_WAIT, "0", QString(79, QLatin1Char('a')));
  AddRow(STATE_WAIT, "0", QString(80, QLatin1Char('b')));
  QRect cell;
  int column = -1;
  // (100, 10) lies in row 0 and column 1, whose cell spans x 70 to 340.
  EXPECT_EQ(list.CellFromPoint(QPoint(100, 10), &cell, &column), 0);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(cell, QRect(70, 0, 271, 29));
  EXPECT_EQ(list.ToolTipAt(QPoint(100, 10)), QString(79, QLatin1Char('a')));
  // y 39 is row 1, whose 80-character name gets no tooltip; column 3 of the same row returns its
  // short text "0".
  EXPECT_FALSE(list.ToolTipAt(QPoint(100, 39)).has_value());
  EXPECT_EQ(list.ToolTipAt(QPoint(500, 39)), QStringLiteral("0"));
  EXPECT_EQ(list.CellFromPoint(QPoint(100, 250), &cell, &column), -1);  // below the rows

  list.SetHitColumnCount(1);  // only the first column answers
  // With only one hit column, the point in column 1 finds no cell.
  EXPECT_EQ(list.CellFromPoint(QPoint(100, 10), &cell, &column), -1);
}

TEST_F(SkinListCtrlTest, FileNameTooltipModeReadsTheRecord) {
  CSkinListCtrl named(nullptr, CSkinListCtrl::kToolTipFileName);
  named.resize(616, 200);
  named.InsertColumn(0, QString(), Qt::AlignHCenter, 70);
  named.InsertColumn(1, QString(), Qt::AlignLeft, 271);
  named.SetHitColumnCount(4);
  named.horizontalHeader()->hide();
  RowRecord record{STATE_WAIT, QStringLiteral("원본 이름.avi")};
  named.InsertItem(0, QString());
  named.SetItemText(0, 1, QStringLiteral("shown text"));
  named.SetItemData(0, &record);
  // The reader casts the row's pointer back to RowRecord, so both columns below answer with the
  // record's name, not the shown text.
  named.SetFileNameReader([](const void* r) { return static_cast<const RowRecord*>(r)->fileName; });
  named.show();
  QApplication::processEvents();
  EXPECT_EQ(named.ToolTipAt(QPoint(100, 10)), QStringLiteral("원본 이름.avi"));
  EXPECT_EQ(named.ToolTipAt(QPoint(10, 10)), QStringLiteral("원본 이름.avi"));
}

TEST_F(SkinListCtrlTest, HeaderIsPaintedFromThePicturesAndColumnsCannotBeResizedOrMoved) {
  list.horizontalHeader()->show();
  QApplication::processEvents();
  QHeaderView* header = list.horizontalHeader();
  // A 30-pixel header whose last line lies over the first row: items start at 29.
  EXPECT_EQ(header->geometry(), QRect(0, 0, list.viewport()->width(), 30));
  // The header is 30 tall but the viewport starts at 29, so the header's last line overlaps the
  // first row.
  EXPECT_EQ(list.viewport()->geometry().top(), 29);
  // x 70 is the border between columns 0 and 1, and x 341 (70 + 271) is the next border; dragging
  // or double-clicking there must leave the widths unchanged.
  QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(70, 12));
  QTest::mouseMove(header->viewport(), QPoint(120, 12));
  QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(120, 12));
  QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, QPoint(341, 12));
  EXPECT_EQ(list.columnWidth(0), 70);
  EXPECT_EQ(list.columnWidth(1), CSkinListCtrl::kNameColumnWide);
  EXPECT_FALSE(header->sectionsMovable());

  const QImage shot = header->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Header pixels come from the skin pictures, not from the style's header drawing.
  EXPECT_EQ(shot.pixel(3, 4), qRgb(241, 243, 246));   // first pixel of the background picture
  EXPECT_EQ(shot.pixel(69, 20), qRgb(208, 212, 218));  // separator at the item's right edge
  EXPECT_GT(Count(shot, QRect(0, 5, 69, 20), [](QRgb p) { return qRed(p) < 140; }), 5);  // "상태"
}

}  // namespace
