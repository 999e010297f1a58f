/*
 * Drives the folder chooser CFinderDlg against a choosertest::TestTree through its list,
 * drop-down, skin buttons and Back history, checking the shown path, the listed rows, the place
 * key and how the dialog ends. SetUp and TearDown switch the skin pictures around each test. Open
 * builds a fresh dialog whose mounts callback reads the tree, then shows it without a modal loop.
 * The other helpers read the dialog's state or simulate user input. Tests that need a start folder
 * write the settings before Open.
 */
#include "downloader/chooser/FinderDlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "downloader/chooser/SkinListCtrlInFiler.h"
#include "foundation/RegistryEx.h"
#include "skin/SkinButton.h"
#include "skin/SkinPictures.h"
#include "tests/downloader/chooser/ChooserTestTree.h"

namespace {

using choosertest::MessageBoxAnswerer;

class FinderDlgTest : public ::testing::Test, protected skintest::WithApp {
 public:  // the case tables' steps reach in
  // Downloader pictures are selected for the dialog's skin, and TearDown puts the Uploader
  // selection back so the next test starts from it.
  void SetUp() override { CSkinPictures::Select(SkinProgram::Downloader); }
  void TearDown() override { CSkinPictures::Select(SkinProgram::Uploader); }

  // Opens the chooser (not modally: every way out still ends it with a result).
  void Open() {
    // The callback captures this, so the mounts come from this test's tree whenever the dialog
    // asks. Reassigning the unique_ptr also destroys any dialog left from an earlier Open in a
    // case loop.
    dialog = std::make_unique<CFinderDlg>(nullptr, [this] { return tree.Mounts(); });
    dialog->show();
    // Waiting for exposure gives the list its real geometry before DoubleClick computes cell
    // centres.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  }

  QStringList Rows() const {
    QStringList names;
    // Column 0 holds each row's name, read in the list's own row order.
    for (int row = 0; row < dialog->List()->GetItemCount(); ++row) names << dialog->List()->GetItemText(row, 0);
    return names;
  }
  std::string Shown() const { return dialog->PathBox()->text().toStdString(); }
  // QStringList::indexOf gives -1 for a missing name, which DoubleClick rejects.
  int RowOf(const QString& name) const { return int(Rows().indexOf(name)); }

  void DoubleClick(const QString& name) {
    const int row = RowOf(name);
    // An ASSERT in a void helper returns only from the helper, so the calling test goes on with
    // its later expectations.
    ASSERT_GE(row, 0) << name.toStdString();
    const QRect cell = dialog->List()->visualRect(dialog->List()->model()->index(row, 0));
    // The single click selects the row first, and the double click then opens it.
    QTest::mouseClick(dialog->List()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(dialog->List()->viewport(), Qt::LeftButton, {}, cell.center());
  }
  void Click(const char* button) {
    CSkinButton* found = dialog->FindSkinButton(QString::fromLatin1(button));
    ASSERT_NE(found, nullptr) << button;
    // (5, 5) lies inside the button whatever its size, so the click lands on it.
    QTest::mouseClick(found, Qt::LeftButton, {}, QPoint(5, 5));
  }
  // Picks a drop-down item as a click in the open list does (arrow keys would pass
  // through every item in between, each a navigation of its own).
  void PickPlace(int index) {
    QComboBox* box = dialog->DropDown();
    // setCurrentIndex alone does not emit activated, which Qt sends only for user picks, so the
    // signal is emitted by hand as well.
    box->setCurrentIndex(index);
    emit box->activated(index);
  }
  int PlaceIndex(const std::string& path) const {
    // Drop-down items carry their path as item data, and a path no item holds gives -1.
    return dialog->DropDown()->findData(QString::fromStdString(path));
  }
  bool BackEnabled() const { return dialog->FindSkinButton(QStringLiteral("BTN_HISTORY_BACK"))->isEnabled(); }

  // The tree is declared before the dialog, so the dialog is destroyed first while the tree its
  // callback reads still exists.
  choosertest::TestTree tree;
  std::unique_ptr<CFinderDlg> dialog;
};

TEST_F(FinderDlgTest, WithoutSettingsStartsAtTheDesktopWithItsVisibleSubFolders) {
  Open();
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("저장될 폴더를 선택해 주세요"));
  EXPECT_EQ(dialog->DropDown()->currentIndex(), 0);
  EXPECT_EQ(Shown(), tree.Desktop());
  // With no saved settings, both the place key and the shown path are the desktop.
  EXPECT_EQ(dialog->PlaceKey(), tree.Desktop());
  // No ".hidden", no file.txt, no "." or ".."; the link to a folder counts as one.
  EXPECT_EQ(Rows(), (QStringList{"alpha", "beta", "linked"}));
  for (int row = 0; row < 3; ++row) {
    // For each of the three folder rows, column 1 stays empty and column 2 holds "1".
    EXPECT_EQ(dialog->List()->GetItemText(row, 1), QString());
    EXPECT_EQ(dialog->List()->GetItemText(row, 2), QStringLiteral("1"));
  }
  EXPECT_TRUE(dialog->GetSkinButtonCheck(QStringLiteral("BTN_DESKTOP")));
  EXPECT_FALSE(dialog->GetSkinButtonCheck(QStringLiteral("BTN_MYPC")));
  // Nothing has been navigated yet, so the history is empty.
  EXPECT_FALSE(BackEnabled());
}

TEST_F(FinderDlgTest, StartsWhereTheSettingsSay) {
  // strDownWebDrive selects the drop-down place and rPathBasic selects the folder inside it.
  WriteRegString(kVellicoreSettingsKey, "strDownWebDrive", tree.Data());
  WriteRegString(kVellicoreSettingsKey, "rPathBasic", tree.Path("data/deep"));
  Open();
  EXPECT_EQ(dialog->DropDown()->currentIndex(), PlaceIndex(tree.Data()));
  EXPECT_EQ(Shown(), tree.Path("data/deep"));
  EXPECT_EQ(Rows(), QStringList{"deeper"});
}

TEST_F(FinderDlgTest, BackRestoresFolderAndDropDownItemUntilTheHistoryIsEmpty) {
  Open();
  DoubleClick(QStringLiteral("beta"));
  EXPECT_EQ(Shown(), tree.Desktop() + "/beta");
  EXPECT_EQ(Rows(), QStringList{"inner"});
  EXPECT_TRUE(BackEnabled());
  // The trace is Desktop, then beta (one history entry), then Downloads (two entries).
  const int downloads = PlaceIndex(tree.Path("home/Downloads"));
  PickPlace(downloads);
  EXPECT_EQ(Shown(), tree.Path("home/Downloads"));
  EXPECT_EQ(dialog->PlaceKey(), tree.Path("home/Downloads"));

  // The first Back restores both beta and the drop-down item it was reached from (index 0, the
  // desktop key), not only the path.
  Click("BTN_HISTORY_BACK");
  EXPECT_EQ(Shown(), tree.Desktop() + "/beta");
  EXPECT_EQ(dialog->DropDown()->currentIndex(), 0);
  EXPECT_EQ(dialog->PlaceKey(), tree.Desktop());
  EXPECT_TRUE(BackEnabled());
  Click("BTN_HISTORY_BACK");
  EXPECT_EQ(Shown(), tree.Desktop());
  EXPECT_EQ(Rows(), (QStringList{"alpha", "beta", "linked"}));
  EXPECT_FALSE(BackEnabled());
  // With the history empty, Back is disabled and the click must leave the view where it is.
  Click("BTN_HISTORY_BACK");  // disabled: nothing happens
  EXPECT_EQ(Shown(), tree.Desktop());
}

TEST_F(FinderDlgTest, UpWalksFolderParentMountPointComputerDesktopThenStops) {
  WriteRegString(kVellicoreSettingsKey, "rPathBasic", tree.Path("data/deep/deeper"));
  Open();
  // Starting in data/deep/deeper, Up goes to data/deep, then the data mount, then the computer
  // view, then the desktop. A fifth Up stays at the desktop, which shows that Up stops there.
  const std::vector<std::string> walk = {tree.Path("data/deep"), tree.Data(), kComputerPlaceKey, tree.Desktop(),
                                         tree.Desktop()};
  for (const std::string& expected : walk) {
    Click("BTN_GOTO_PARENTS");
    EXPECT_EQ(Shown(), expected);
  }
  EXPECT_EQ(dialog->DropDown()->currentIndex(), 0);
  // The computer view lists the standard folders, then the mounted folders.
  Click("BTN_MYPC");
  // The standard folders come first, then "/" and the tree's data mount, each listed by its full
  // path.
  EXPECT_EQ(Rows(), (QStringList{"Downloads", "Documents", "Music", "Videos", "Pictures", "/",
                                 QString::fromStdString(tree.Data())}));
  EXPECT_EQ(dialog->DropDown()->currentText().trimmed(), QStringLiteral("내 PC"));
  // A place row opens its place in the drop-down.
  DoubleClick(QString::fromStdString(tree.Data()));
  EXPECT_EQ(Shown(), tree.Data());
  EXPECT_EQ(dialog->DropDown()->currentIndex(), PlaceIndex(tree.Data()));
}

TEST_F(FinderDlgTest, UpFromTheRootMountShowsTheComputer) {
  // "/" is itself a mount, and its parent is the computer view.
  WriteRegString(kVellicoreSettingsKey, "rPathBasic", "/");
  Open();
  Click("BTN_GOTO_PARENTS");
  EXPECT_EQ(Shown(), kComputerPlaceKey);
}

TEST_F(FinderDlgTest, APressedPlaceButtonChangesNothing) {
  Open();
  Click("BTN_DESKTOP");
  EXPECT_EQ(Shown(), tree.Desktop());
  // Clicking the already checked Desktop button neither navigates nor adds history.
  EXPECT_EQ(dialog->HistoryDepth(), 0u);
  Click("BTN_MYPC");
  EXPECT_EQ(Shown(), kComputerPlaceKey);
  // Moving to the computer view pushes one entry. The repeated MyPC click below keeps the depth at
  // 1.
  EXPECT_EQ(dialog->HistoryDepth(), 1u);
  EXPECT_TRUE(dialog->GetSkinButtonCheck(QStringLiteral("BTN_MYPC")));
  EXPECT_FALSE(dialog->GetSkinButtonCheck(QStringLiteral("BTN_DESKTOP")));
  Click("BTN_MYPC");
  EXPECT_EQ(dialog->HistoryDepth(), 1u);
  // A place with no folder behind it lists nothing.
  Click("BTN_NETWORK");
  EXPECT_EQ(Shown(), kNetworkPlaceKey);
  EXPECT_TRUE(Rows().isEmpty());
  EXPECT_TRUE(dialog->GetSkinButtonCheck(QStringLiteral("BTN_NETWORK")));
}

TEST_F(FinderDlgTest, ChoosingAcceptsFoldersAndMountPointsAndRefusesTheRest) {
  struct Case {
    const char* name;
    std::function<void(FinderDlgTest&)> go;
    // The place field is checked only for accepted cases.
    std::string folder;  // empty: refused
    std::string place;
  };
  const Case cases[] = {
      {"folder", [](FinderDlgTest& t) { t.DoubleClick(QStringLiteral("alpha")); }, tree.Desktop() + "/alpha",
       tree.Desktop()},
      {"mount point", [](FinderDlgTest& t) { t.PickPlace(t.PlaceIndex(t.tree.Data())); }, tree.Data(), tree.Data()},
      {"root", [](FinderDlgTest& t) { t.PickPlace(t.PlaceIndex("/")); }, "/", "/"},
      {"computer view", [](FinderDlgTest& t) { t.Click("BTN_MYPC"); }, "", ""},
      {"network", [](FinderDlgTest& t) { t.Click("BTN_NETWORK"); }, "", ""},
      {"folder gone meanwhile",
       [](FinderDlgTest& t) {
         t.DoubleClick(QStringLiteral("alpha"));
         // Deleting alpha after entering it checks that existence is tested at choose time, not at
         // navigation time.
         QDir(QString::fromStdString(t.tree.Desktop() + "/alpha")).removeRecursively();
       },
       "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // alpha is recreated before each case because the last case deletes it.
    QDir().mkpath(QString::fromStdString(tree.Desktop() + "/alpha"));
    Open();
    c.go(*this);
    const std::string shown = Shown();
    // The answerer is in place before the click so that a message box raised by Choose is caught.
    // Its text stays empty when none appears.
    MessageBoxAnswerer answerer;
    QTest::mouseClick(dialog->ChooseButton(), Qt::LeftButton);
    if (c.folder.empty()) {
      EXPECT_EQ(answerer.Text(), QStringLiteral("존재하지 않는 경로입니다!."));
      EXPECT_FALSE(dialog->Chosen());
      EXPECT_TRUE(dialog->isVisible());
      // A refusal leaves the dialog open at the same path.
      EXPECT_EQ(Shown(), shown);
    } else {
      EXPECT_TRUE(answerer.Text().isEmpty());
      EXPECT_TRUE(dialog->Chosen());
      EXPECT_FALSE(dialog->isVisible());
      EXPECT_EQ(dialog->result(), kDialogOk);
      EXPECT_EQ(dialog->CurrentFolder(), c.folder);
      EXPECT_EQ(dialog->PlaceKey(), c.place);
    }
  }
}

TEST_F(FinderDlgTest, EnterInTheListChooses) {
  Open();
  DoubleClick(QStringLiteral("beta"));
  // Return chooses the current folder, beta, which the double click entered.
  QTest::keyClick(dialog->List(), Qt::Key_Return);
  EXPECT_TRUE(dialog->Chosen());
  EXPECT_EQ(dialog->CurrentFolder(), tree.Desktop() + "/beta");
}

TEST_F(FinderDlgTest, CancelEscapeAndCloseLeaveNothingChosen) {
  const std::pair<const char*, std::function<void(CFinderDlg&)>> ways[] = {
      {"cancel", [](CFinderDlg& d) { QTest::mouseClick(d.CancelButton(), Qt::LeftButton); }},
      {"escape in the list", [](CFinderDlg& d) { QTest::keyClick(d.List(), Qt::Key_Escape); }},
      {"escape in the drop-down", [](CFinderDlg& d) { QTest::keyClick(d.DropDown(), Qt::Key_Escape); }},
      {"close", [](CFinderDlg& d) { d.close(); }},
  };
  for (const auto& [name, leave] : ways) {
    SCOPED_TRACE(name);
    Open();
    // Entering alpha first means a current folder exists, so each way out must still leave nothing
    // chosen.
    DoubleClick(QStringLiteral("alpha"));
    leave(*dialog);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->Chosen());
    EXPECT_EQ(dialog->result(), kDialogCancel);
  }
}

// DoModal blocks in its own event loop, so the timers act from inside it. step clicks Choose only
// once the window carries WindowStaysOnTopHint and records that it saw it. watchdog ends the run
// with -1 after 5 s so a hang fails the test instead of stalling it.
TEST_F(FinderDlgTest, ModalRunIsBroughtToTheTopAndEndsOnChoose) {
  dialog = std::make_unique<CFinderDlg>(nullptr, [this] { return tree.Mounts(); });
  bool wasOnTop = false;
  QTimer step;
  QObject::connect(&step, &QTimer::timeout, [&] {
    if (!dialog->isVisible() || !dialog->windowHandle()) return;
    if (!(dialog->windowHandle()->flags() & Qt::WindowStaysOnTopHint)) return;
    wasOnTop = true;
    dialog->ChooseButton()->click();
  });
  step.start(10);
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] { dialog->done(-1); });
  watchdog.start(5000);
  EXPECT_EQ(dialog->DoModal(), kDialogOk);
  EXPECT_TRUE(wasOnTop);
  EXPECT_TRUE(dialog->Chosen());
  // Nothing was navigated, so the chosen folder is the starting desktop.
  EXPECT_EQ(dialog->CurrentFolder(), tree.Desktop());
}

}  // namespace
