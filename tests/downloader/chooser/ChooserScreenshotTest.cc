// Shoots the folder chooser offscreen into downloader-screenshots/ beside the test
// program: at the desktop, in the computer view, inside a folder, and refusing a path.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "downloader/chooser/FinderDlg.h"
#include "downloader/chooser/SkinListCtrlInFiler.h"
#include "skin/SkinButton.h"
#include "skin/SkinPictures.h"
#include "tests/downloader/chooser/ChooserTestTree.h"

namespace {

TEST(ChooserScreenshotTest, DesktopComputerFolderAndRefusal) {
  skintest::App();
  CSkinPictures::Select(SkinProgram::Downloader);
  choosertest::TestTree tree;
  CFinderDlg dialog(nullptr, [&] { return tree.Mounts(); });
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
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
  CSkinPictures::Select(SkinProgram::Uploader);
}

}  // namespace
