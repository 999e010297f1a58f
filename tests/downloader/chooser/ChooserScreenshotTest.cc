// Shoots the folder chooser offscreen into downloader-screenshots/ beside the test
// program: at the desktop, in the computer view, inside a folder, refusing a path,
// and with its place drop-down open.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include "downloader/chooser/FinderDlg.h"
#include "downloader/chooser/SkinListCtrlInFiler.h"
#include "skin/SkinButton.h"
#include "skin/SkinPictures.h"
#include "tests/downloader/chooser/ChooserTestTree.h"

namespace {

// The download client's pictures while a dialog is made and shown.
struct DownloaderPictures {
  DownloaderPictures() { CSkinPictures::Select(SkinProgram::Downloader); }
  ~DownloaderPictures() { CSkinPictures::Select(SkinProgram::Uploader); }
};

// The chooser over the test tree, shown.
class ChooserScreenshotTest : public ::testing::Test, protected skintest::WithApp, DownloaderPictures {
 protected:
  void SetUp() override {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }

  choosertest::TestTree tree;
  CFinderDlg dialog{nullptr, [this] { return tree.Mounts(); }};
};

TEST_F(ChooserScreenshotTest, DesktopComputerFolderAndRefusal) {
  dialog.List()->setFocus();
  dialog.List()->selectRow(1);
  choosertest::SaveShot(skintest::Render(dialog), "chooser-desktop.png");

  QTest::mouseClick(dialog.FindSkinButton(QStringLiteral("BTN_MYPC")), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(dialog.PathBox()->text(), QString::fromLatin1(kComputerPlaceKey));
  choosertest::SaveShot(skintest::Render(dialog), "chooser-computer.png");
  {
    choosertest::MessageBoxAnswerer answerer(&dialog);
    QTest::mouseClick(dialog.ChooseButton(), Qt::LeftButton);
    ASSERT_EQ(answerer.Text(), QStringLiteral("존재하지 않는 경로입니다!."));
    choosertest::SaveShot(answerer.Shot(), "chooser-no-such-path.png");
  }

  QTest::mouseClick(dialog.FindSkinButton(QStringLiteral("BTN_DESKTOP")), Qt::LeftButton, {}, QPoint(5, 5));
  const QRect beta = dialog.List()->visualRect(dialog.List()->model()->index(1, 0));
  QTest::mouseClick(dialog.List()->viewport(), Qt::LeftButton, {}, beta.center());
  QTest::mouseDClick(dialog.List()->viewport(), Qt::LeftButton, {}, beta.center());
  ASSERT_EQ(dialog.PathBox()->text().toStdString(), tree.Desktop() + "/beta");
  dialog.List()->selectRow(0);
  choosertest::SaveShot(skintest::Render(dialog), "chooser-inside-folder.png");
}

// The places under the computer are written one step in, as a prefix of their text,
// so the open drop-down shows them under it whatever style draws the list.
TEST_F(ChooserScreenshotTest, TheOpenDropDownShowsThePlacesUnderTheComputerIndented) {
  QComboBox& dropDown = *dialog.DropDown();
  const QString in = QStringLiteral("    ");
  const QStringList expected = {QStringLiteral("바탕화면"), QStringLiteral("즐겨찾기"),  QStringLiteral("내 PC"),
                                in + QStringLiteral("Downloads"), in + QStringLiteral("Documents"),
                                in + QStringLiteral("Music"),     in + QStringLiteral("Videos"),
                                in + QStringLiteral("Pictures"),  in + QStringLiteral("/"),
                                in + QString::fromStdString(tree.Data()), QStringLiteral("네트워크")};
  QStringList shown;
  for (int i = 0; i < dropDown.count(); ++i) shown << dropDown.itemText(i);
  EXPECT_EQ(shown, expected);

  dropDown.showPopup();
  QWidget* popup = dropDown.view()->window();
  ASSERT_TRUE(skintest::WaitFor([&] { return popup->isVisible(); }));
  QImage shot = skintest::Render(dialog);
  {
    QPainter painter(&shot);
    painter.drawImage(popup->geometry().topLeft() - dialog.geometry().topLeft(), skintest::Render(*popup));
  }
  choosertest::SaveShot(shot, "chooser-drop-down.png");
  dropDown.hidePopup();
}

}  // namespace
