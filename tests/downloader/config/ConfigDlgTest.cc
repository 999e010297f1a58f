/*
 * Tests the settings dialog CConfigDlg. SetUp saves a known set of settings through _REG_SETTINGS,
 * and each test opens the dialog, clicks its skin buttons and reads the stored result back through
 * Saved or the raw settings file. When answer holds a value, Open replaces the folder chooser with
 * a function returning it; otherwise BTN_SEARCH runs the real CFinderDlg modally.
 * ApplyConfigDlgResults then turns a dialog's result into calls on a ConfigDlgActions pair.
 */
#include "downloader/config/ConfigDlg.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <QTest>
#include <optional>

#include "downloader/chooser/FinderDlg.h"
#include "downloader/config/ConfigDlgResults.h"
#include "downloader/config/DesktopShortcut.h"
#include "platform/storage/SettingsStore.h"
#include "skin/Label.h"
#include "skin/SkinButton.h"
#include "skin/SkinPictures.h"
#include "tests/downloader/chooser/ChooserTestTree.h"
#include "tests/skin/ShapedScreenshot.h"

namespace {

// The first five entries are the download counts 1 to 5, so kChecks[n - 1] is the check for count
// n.
const char* const kChecks[] = {"CHK_MUTIDOWN_1", "CHK_MUTIDOWN_2", "CHK_MUTIDOWN_3", "CHK_MUTIDOWN_4",
                               "CHK_MUTIDOWN_5", "CHK_OPEN_FOLDER", "CHK_AUTO_START", "CHK_SHORT_CUT"};

class ConfigDlgTest : public ::testing::Test, protected skintest::WithApp {
 protected:
  void SetUp() override {
    CSkinPictures::Select(SkinProgram::Downloader);
    _REG_SETTINGS settings;
    // Loading first keeps every stored field the fixture does not set. Only the fields the tests
    // depend on are then overwritten.
    settings.LoadSettings();
    settings.rPathBasic = tree.Path("home/Downloads");
    settings.MultiDownloadCount = 2;
    settings.showFileCheckDlg = 1;
    settings.rDownAutoTrnas = 0;
    settings.rMakeShortCut = 0;
    ASSERT_TRUE(settings.SaveSettings());
  }
  void TearDown() override { CSkinPictures::Select(SkinProgram::Uploader); }

  void Open() {
    dialog = std::make_unique<CConfigDlg>();
    // The replacement ignores the parent widget and returns a copy of the answer on every call.
    if (answer) dialog->SetFolderChooser([this](QWidget*) { return *answer; });
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  }
  void Click(const char* name) {
    CSkinButton* button = dialog->FindSkinButton(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, 4));
  }
  bool Checked(const char* name) const { return dialog->GetSkinButtonCheck(QString::fromLatin1(name)); }
  static QByteArray SettingsFile() {
    const platform::SettingsStore store(kVellicoreSettingsKey);
    QFile file(QString::fromStdString(store.FilePath()));
    // An empty array stands for a file that could not be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  static _REG_SETTINGS Saved() {
    _REG_SETTINGS settings;
    settings.LoadSettings();
    return settings;
  }

  choosertest::TestTree tree;
  std::optional<CConfigDlg::FolderChoice> answer;
  std::unique_ptr<CConfigDlg> dialog;
};

TEST_F(ConfigDlgTest, ShowsTheSavedSettings) {
  Open();
  // The folder label shows the path with one leading space.
  EXPECT_EQ(dialog->FolderLabel()->Text(), QString::fromStdString(" " + tree.Path("home/Downloads")));
  for (const char* name : kChecks) {
    const bool on = std::string(name) == "CHK_MUTIDOWN_2" || std::string(name) == "CHK_OPEN_FOLDER";
    EXPECT_EQ(Checked(name), on) << name;
  }
  EXPECT_EQ(dialog->size(), QSize(500, 340));
}

TEST_F(ConfigDlgTest, MultiDownloadChecksActAsRadioButtonsAndConfirmStoresTheChoice) {
  Open();
  Click("CHK_MUTIDOWN_3");
  // A second click on the checked count leaves it checked, as a radio button would.
  Click("CHK_MUTIDOWN_3");  // clicking the one that is on keeps it on
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(Checked(kChecks[n - 1]), n == 3) << n;
  // As a desktop shows it: the corners the skin cuts away are the desktop's, not stray pixels.
  const QImage shot = skintest::SaveShaped(*dialog, "downloader-screenshots", "settings-count-3.png");
  // The window mask must equal the skin's region. Corner pixels must be fully transparent and the
  // centre opaque.
  EXPECT_EQ(dialog->mask(), dialog->SkinRegion());
  for (const QPoint corner : {QPoint(0, 0), QPoint(shot.width() - 1, 0), QPoint(0, shot.height() - 1),
                              QPoint(shot.width() - 1, shot.height() - 1)}) {
    EXPECT_EQ(qAlpha(shot.pixel(corner)), 0) << corner.x() << "," << corner.y();
  }
  EXPECT_EQ(qAlpha(shot.pixel(shot.width() / 2, shot.height() / 2)), 255);
  Click("BTN_CONFIRM");
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), kDialogOk);
  EXPECT_EQ(Saved().MultiDownloadCount, 3);
  EXPECT_EQ(Saved().showFileCheckDlg, 1);
}

TEST_F(ConfigDlgTest, ChooserAnswersChangeTheFolderOnlyWhenTheyHoldAFolder) {
  const std::string other = tree.Path("home/Music");
  struct Case {
    const char* name;
    CConfigDlg::FolderChoice answer;
    std::string folder;  // empty: the folder stays
    std::string placeKey;
  } cases[] = {
      {"all spaces", {true, "   ", "my_place"}, "", "my_place"},
      {"not chosen", {false, other, "my_place"}, "", ""},
      {"chosen", {true, other, "my_place"}, other, "my_place"},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    // An empty expected folder becomes the saved one, since those cases must leave it unchanged.
    if (c.folder.empty()) c.folder = Saved().rPathBasic;
    answer = c.answer;
    Open();
    Click("BTN_SEARCH");
    EXPECT_EQ(dialog->FolderText(), c.folder);
    EXPECT_EQ(dialog->FolderLabel()->Text(), QString::fromStdString(" " + c.folder));
    EXPECT_EQ(dialog->PlaceKey(), c.placeKey);
    Click("BTN_CONFIRM");
    EXPECT_EQ(Saved().rPathBasic, c.folder);
    // Only rPathBasic changes, and strDownWebDrive stays empty whatever place key the chooser
    // returned.
    EXPECT_EQ(Saved().strDownWebDrive, "");  // the place key is not saved
  }
}

TEST_F(ConfigDlgTest, CancelAfterChangesLeavesTheSettingsFileAsItWas) {
  const QByteArray before = SettingsFile();
  // SettingsFile returns empty on failure, so a non-empty snapshot is needed for the later
  // comparison to mean anything.
  ASSERT_FALSE(before.isEmpty());
  answer = CConfigDlg::FolderChoice{true, tree.Path("home/Music"), "x"};
  Open();
  Click("BTN_SEARCH");
  Click("CHK_MUTIDOWN_5");
  Click("CHK_SHORT_CUT");
  Click("BTN_CANCEL");
  EXPECT_EQ(dialog->result(), kDialogCancel);
  EXPECT_EQ(SettingsFile(), before);
  EXPECT_FALSE(dialog->ShortcutChanged());
}

TEST_F(ConfigDlgTest, OnlyADifferentShortcutSwitchCountsAsAChange) {
  struct Case {
    const char* name;
    int clicks;
    bool changed;
    int32_t newValue;
  } cases[] = {{"untouched", 0, false, -1}, {"on and off again", 2, false, -1}, {"switched on", 1, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const _REG_SETTINGS before = Saved();
    Open();
    for (int i = 0; i < c.clicks; ++i) Click("CHK_SHORT_CUT");
    Click("BTN_CONFIRM");
    EXPECT_EQ(dialog->ShortcutChanged(), c.changed);
    EXPECT_EQ(dialog->NewShortcutValue(), c.newValue);
    const _REG_SETTINGS after = Saved();
    EXPECT_EQ(after.rPathBasic, before.rPathBasic);
    EXPECT_EQ(after.MultiDownloadCount, before.MultiDownloadCount);
    EXPECT_EQ(after.showFileCheckDlg, before.showFileCheckDlg);
    EXPECT_EQ(after.rDownAutoTrnas, before.rDownAutoTrnas);
    // rMakeShortCut becomes 1 only in the case where the switch really changed.
    EXPECT_EQ(after.rMakeShortCut, c.changed ? 1 : before.rMakeShortCut);
  }
}

TEST_F(ConfigDlgTest, AfterConfirmationTheCheckerGetsTheLimitAndTheShortcutFollowsTheSwitch) {
  std::vector<int32_t> limits;
  // The first action records each limit passed on. The second creates or removes the desktop
  // shortcut for the switch's new state.
  const ConfigDlgActions actions{
      [&](int32_t limit) { limits.push_back(limit); },
      [](bool on) { on ? desktop_shortcut::Create("https://example.test/", "/opt/icon.png") : desktop_shortcut::Remove(); },
  };
  const QString shortcut = QString::fromStdString(tree.Desktop() + "/vellicore.desktop");

  Open();
  Click("CHK_MUTIDOWN_4");
  Click("CHK_SHORT_CUT");
  Click("BTN_CONFIRM");
  ApplyConfigDlgResults(*dialog, dialog->result(), actions);
  EXPECT_EQ(limits, std::vector<int32_t>{4});
  EXPECT_TRUE(QFile::exists(shortcut));

  Open();
  Click("CHK_SHORT_CUT");
  Click("BTN_CANCEL");
  // After Cancel, neither action runs: no limit is added and the shortcut stays.
  ApplyConfigDlgResults(*dialog, dialog->result(), actions);  // cancelled: nothing
  EXPECT_EQ(limits.size(), 1u);
  EXPECT_TRUE(QFile::exists(shortcut));

  Open();
  Click("CHK_SHORT_CUT");
  Click("BTN_CONFIRM");
  ApplyConfigDlgResults(*dialog, dialog->result(), actions);
  // Confirming again passes the saved limit 4 even though the count did not change, and the
  // shortcut switched off is removed.
  EXPECT_EQ(limits, (std::vector<int32_t>{4, 4}));
  EXPECT_FALSE(QFile::exists(shortcut));
}

// answer is empty here, so the real chooser runs modally. The timer clicks its Choose button, and
// the watchdog ends it with -1 after 5 s.
TEST_F(ConfigDlgTest, SearchRunsTheFolderChooserModally) {
  Open();
  QTimer step;
  QObject::connect(&step, &QTimer::timeout, [&] {
    auto* finder = qobject_cast<CFinderDlg*>(QApplication::activeModalWidget());
    if (finder && finder->isVisible()) finder->ChooseButton()->click();
  });
  step.start(10);
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    if (auto* finder = qobject_cast<CFinderDlg*>(QApplication::activeModalWidget())) finder->done(-1);
  });
  watchdog.start(5000);
  Click("BTN_SEARCH");  // the chooser starts at the saved folder and chooses it
  EXPECT_EQ(dialog->FolderText(), tree.Path("home/Downloads"));
  // The chooser was left at its start, the saved Downloads folder, and its place key is the
  // desktop.
  EXPECT_EQ(dialog->PlaceKey(), tree.Desktop());
}

}  // namespace
