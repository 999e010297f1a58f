#include "downloader/chooser/SkinListCtrlInFiler.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "downloader/chooser/SkinHeaderCtrlEx.h"
#include "tests/skin/SkinTestSupport.h"

namespace {

const QRgb kHighlight = qRgb(205, 232, 255);
const QRgb kSeparator = qRgb(235, 244, 254);
const QRgb kHeaderLine = qRgb(220, 220, 220);

// The list as the chooser sets it up, beside an edit box that can take the focus away.
class SkinListCtrlInFilerTest : public ::testing::Test, protected skintest::WithApp {
 protected:
  void SetUp() override {
    window.setGeometry(0, 0, 450, 320);
    list = new CSkinListCtrlInFiler(&window);
    list->setGeometry(0, 0, 450, 265);
    other = new QLineEdit(&window);
    other->setGeometry(0, 280, 200, 24);
    list->SetColumnCount(3);
    list->Header()->SetColors(Qt::white, QColor(220, 220, 220), Qt::black);
    list->SetColorScheme();
    list->InsertColumn(0, QStringLiteral("이름"), Qt::AlignLeft, 300);
    list->InsertColumn(1, QStringLiteral("크기"), Qt::AlignRight, 133);
    list->InsertColumn(2, QString(), Qt::AlignLeft, 0);
    for (const char* name : {"alpha", "beta", "gamma"}) {
      const int row = list->InsertItem(list->GetItemCount(), QString::fromLatin1(name));
      list->SetItemText(row, 2, QStringLiteral("1"));
    }
    list->selectRow(1);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  // The list's rows in widget coordinates: row n spans [Top(n), Top(n) + 20).
  int Top(int row) const { return list->viewport()->y() + row * CSkinListCtrlInFiler::kRowHeight; }
  QImage Shot() { return skintest::Render(*list); }
  // A point in a row's label area, right of any text.
  QPoint InLabel(int row) const { return QPoint(list->viewport()->x() + 250, Top(row) + 10); }

  QWidget window;
  CSkinListCtrlInFiler* list = nullptr;
  QLineEdit* other = nullptr;
};

TEST_F(SkinListCtrlInFilerTest, SelectionIsHighlightedOnlyWithFocusOrWhenAlwaysShown) {
  struct Case {
    const char* name;
    bool focus, always, highlighted;
  } cases[] = {
      {"focus", true, false, true},
      {"no focus", false, false, false},
      {"no focus, shown always", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list->SetShowSelectionAlways(c.always);
    (c.focus ? static_cast<QWidget*>(list) : other)->setFocus();
    ASSERT_TRUE(skintest::WaitFor([&] { return list->hasFocus() == c.focus; }));
    const QImage image = Shot();
    EXPECT_EQ(image.pixel(InLabel(1)) == kHighlight, c.highlighted);
    EXPECT_EQ(list->IsHighlighted(1), c.highlighted);
    EXPECT_TRUE(skintest::Whiteish(image.pixel(InLabel(0))));  // the unselected rows stay white
    EXPECT_TRUE(skintest::Whiteish(image.pixel(InLabel(2))));
    // The highlight starts at the label: the icon's strip keeps the background.
    EXPECT_TRUE(skintest::Whiteish(image.pixel(list->viewport()->x() + 2, Top(1) + 1)));
    // Right to the end of the last column, and no further.
    EXPECT_EQ(image.pixel(list->viewport()->x() + 420, Top(1) + 10) == kHighlight, c.highlighted);
    EXPECT_TRUE(skintest::Whiteish(image.pixel(list->viewport()->x() + 440, Top(1) + 10)));
  }
}

TEST_F(SkinListCtrlInFilerTest, RowsAreTwentyPixelsUnderATwentyOnePixelHeader) {
  list->setFocus();
  ASSERT_TRUE(skintest::WaitFor([&] { return list->hasFocus(); }));
  EXPECT_EQ(list->Header()->height(), 21);
  EXPECT_EQ(list->Header()->y() + 20, list->viewport()->y());  // the header's last line covers row 0's top
  EXPECT_EQ(list->rowHeight(0), 20);
  const QImage image = Shot();
  const int x = InLabel(1).x();
  // Row 1 (selected) is highlighted on exactly its 20 lines.
  EXPECT_NE(image.pixel(x, Top(1) - 1), kHighlight);
  EXPECT_EQ(image.pixel(x, Top(1) + 1), kHighlight);
  EXPECT_EQ(image.pixel(x, Top(1) + 18), kHighlight);
  EXPECT_NE(image.pixel(x, Top(2)), kHighlight);
  // Header: white with a grey line at each item's right edge.
  const int headerY = list->Header()->y() + 5;
  EXPECT_EQ(image.pixel(list->viewport()->x() + 100, headerY), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(list->viewport()->x() + 299, headerY), kHeaderLine);
  EXPECT_EQ(image.pixel(list->viewport()->x() + 432, headerY), kHeaderLine);
  // Its text is black, starting 5 pixels in.
  const QRect title(list->viewport()->x() + 5, list->Header()->y(), 40, 20);
  EXPECT_GT(skintest::Count(image, title, skintest::Dark), 10);
  EXPECT_EQ(skintest::Count(image, QRect(title.x() - 4, title.y(), 3, 20), skintest::Dark), 0);
}

TEST_F(SkinListCtrlInFilerTest, SeparatorsEndTheNameAndSizeColumns) {
  other->setFocus();
  const QImage image = Shot();
  const int y = Top(0) + 10;
  const int x0 = list->viewport()->x();
  EXPECT_EQ(image.pixel(x0 + 299, y), kSeparator);        // column 0's right edge
  EXPECT_EQ(image.pixel(x0 + 300 + 133 - 4, y), kSeparator);  // column 1 narrowed by 3
  // The zero-width type column adds nothing beside them.
  const int separators = skintest::Count(image, QRect(x0, y, 450, 1), [](QRgb p) { return p == kSeparator; });
  EXPECT_EQ(separators, 2);
  // The name is drawn 3 pixels into the label, in black.
  EXPECT_GT(skintest::Count(image, QRect(x0 + 18, Top(0), 60, 20), skintest::Dark), 10);
}

TEST_F(SkinListCtrlInFilerTest, DraggingAHeaderDividerResizesTheColumn) {
  QWidget* header = list->Header()->viewport();
  const int y = 10;
  QTest::mousePress(header, Qt::LeftButton, {}, QPoint(299, y));
  QTest::mouseMove(header, QPoint(330, y));
  QTest::mouseRelease(header, Qt::LeftButton, {}, QPoint(350, y));
  EXPECT_GT(list->columnWidth(0), 320);
}

}  // namespace
