/*
 * Runs the settings dialog on a skinned base. OnInitDialog first creates the skin buttons and
 * loads the stored settings into them, then lays them out. Every resize also calls Layout, but it
 * does nothing until SetupSkin has finished, because the buttons it moves must exist first. Button
 * clicks arrive through OnSkinButtonClicked. Confirming reloads the settings, overwrites the
 * fields the dialog shows, saves them and records any shortcut change for the opener to read after
 * the dialog ends.
 */
#include "downloader/config/ConfigDlg.h"

#include "skin/Label.h"

namespace {

constexpr int kSkin = 157;
constexpr int kCheck = 159;
constexpr int kMultiDownloadMax = 5;

QString MultiDownloadName(int n) { return QStringLiteral("CHK_MUTIDOWN_%1").arg(n); }

}  // namespace

// Without SetFolderChooser, the folder search runs RunFinderDlg.
CConfigDlg::CConfigDlg(QWidget* parent) : CSkinDialog(parent), folderLabel_(new CLabel(this)), chooser_(RunFinderDlg) {
  setModal(true);
  folderLabel_->setObjectName(QString::number(kFolderLabelId));
  folderLabel_->SetHollowBackground(true);
}

void CConfigDlg::OnInitDialog() {
  SetupSkin();
  Layout();
}

void CConfigDlg::SetupSkin() {
  SetSkin(kSkin);
  AddSkinButton(163, QStringLiteral("BTN_CONFIRM"), false);
  AddSkinButton(162, QStringLiteral("BTN_CANCEL"), false);
  AddSkinButton(160, QStringLiteral("BTN_SEARCH"), false);
  for (int n = 1; n <= kMultiDownloadMax; ++n) AddSkinButton(kCheck, MultiDownloadName(n), true);
  AddSkinButton(kCheck, QStringLiteral("CHK_OPEN_FOLDER"), true);
  AddSkinButton(kCheck, QStringLiteral("CHK_AUTO_START"), true);
  AddSkinButton(kCheck, QStringLiteral("CHK_SHORT_CUT"), true);

  settings_.LoadSettings();
  // The opening value is kept so OnConfirm can tell whether the shortcut switch was changed.
  shortcutAtOpening_ = settings_.rMakeShortCut;
  folderText_ = settings_.rPathBasic;
  ShowFolder();
  SetMultiDownloadCheck(settings_.MultiDownloadCount);
  SetSkinButtonCheck(QStringLiteral("CHK_OPEN_FOLDER"), settings_.showFileCheckDlg != 0);
  SetSkinButtonCheck(QStringLiteral("CHK_AUTO_START"), settings_.rDownAutoTrnas != 0);
  SetSkinButtonCheck(QStringLiteral("CHK_SHORT_CUT"), settings_.rMakeShortCut != 0);
  layoutReady_ = true;
}

void CConfigDlg::ShowFolder() { folderLabel_->SetText(QStringLiteral(" ") + QString::fromStdString(folderText_)); }

void CConfigDlg::Layout() {
  if (!layoutReady_) return;
  // The places the skin picture leaves for each control.
  folderLabel_->setGeometry(22, 88, 452, 32);
  MoveSkinButton(QStringLiteral("BTN_SEARCH"), 394, 52);
  // The five count buttons sit in one row, 64 pixels apart: button 3 goes to x 150.
  for (int n = 1; n <= kMultiDownloadMax; ++n) MoveSkinButton(MultiDownloadName(n), 22 + (n - 1) * 64, 188);
  MoveSkinButton(QStringLiteral("CHK_OPEN_FOLDER"), 22, 240);
  MoveSkinButton(QStringLiteral("CHK_AUTO_START"), 22, 260);
  MoveSkinButton(QStringLiteral("CHK_SHORT_CUT"), 22, 280);
  MoveSkinButton(QStringLiteral("BTN_CONFIRM"), 266, 286);
  // Cancel is placed relative to Confirm, 6 pixels to its right, so it must be placed after
  // Confirm is moved.
  PlaceSkinButton(QStringLiteral("BTN_CANCEL"), QStringLiteral("BTN_CONFIRM"), kPlaceRight, 6);
  // Every layout pass centres the dialog over its owner.
  if (const QWidget* owner = parentWidget()) move(owner->geometry().center() - rect().center());
}

void CConfigDlg::resizeEvent(QResizeEvent* event) {
  CSkinDialog::resizeEvent(event);
  Layout();
}

void CConfigDlg::SetMultiDownloadCheck(int n) {
  ClearMultiDownloadChecks();
  SetSkinButtonCheck(MultiDownloadName(n), true);
}

void CConfigDlg::ClearMultiDownloadChecks() {
  for (int n = 1; n <= kMultiDownloadMax; ++n) SetSkinButtonCheck(MultiDownloadName(n), false);
}

bool CConfigDlg::OnSkinButtonClicked(const QString& name) {
  if (name == QStringLiteral("BTN_CONFIRM")) {
    OnConfirm();
    done(kDialogOk);
  } else if (name == QStringLiteral("BTN_CANCEL")) {
    done(kDialogCancel);
  } else if (name == QStringLiteral("BTN_SEARCH")) {
    const std::string answer = OnSearchFolder();
    // A blank answer leaves the shown folder as it was.
    if (!QString::fromStdString(answer).trimmed().isEmpty()) {
      folderText_ = answer;
      ShowFolder();
    }
  } else if (name.startsWith(QStringLiteral("CHK_MUTIDOWN_"))) {
    // Radio-like: the click has flipped the button; exactly the clicked one stays on.
    ClearMultiDownloadChecks();
    SetSkinButtonCheck(name, true);
  }
  // Every button name is reported as handled, including unknown ones.
  return true;
}

std::string CConfigDlg::OnSearchFolder() {
  const std::string start = folderText_;
  const FolderChoice choice = chooser_ ? chooser_(this) : FolderChoice{};
  // When nothing is chosen, the current folder text is returned and the earlier place key is kept.
  if (!choice.chosen) return start;
  placeKey_ = choice.placeKey;
  return choice.folder;
}

void CConfigDlg::OnConfirm() {
  // Reloading first keeps stored values the dialog does not show; only the fields below are
  // replaced.
  settings_.LoadSettings();
  settings_.showFileCheckDlg = GetSkinButtonCheck(QStringLiteral("CHK_OPEN_FOLDER")) ? 1 : 0;
  settings_.rDownAutoTrnas = GetSkinButtonCheck(QStringLiteral("CHK_AUTO_START")) ? 1 : 0;
  settings_.rMakeShortCut = GetSkinButtonCheck(QStringLiteral("CHK_SHORT_CUT")) ? 1 : 0;
  settings_.MultiDownloadCount = 0;  // none on: the next load makes it 5
  // The lowest checked count wins; the click handler normally keeps just one button on.
  for (int n = 1; n <= kMultiDownloadMax; ++n) {
    if (GetSkinButtonCheck(MultiDownloadName(n))) {
      settings_.MultiDownloadCount = n;
      break;
    }
  }
  settings_.rPathBasic = folderText_;
  // Unless the switch differs from its value at opening, newShortcutValue_ stays -1 and
  // shortcutChanged_ stays 0.
  if (settings_.rMakeShortCut != shortcutAtOpening_) {
    shortcutChanged_ = 1;
    newShortcutValue_ = settings_.rMakeShortCut;
  }
  settings_.SaveSettings();
}
