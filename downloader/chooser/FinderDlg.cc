/*
 * Runs the modal folder chooser. The constructor builds the controls. OnInitDialog then adds the
 * skin buttons, loads the starting place and folder from the settings, and fills the drop-down and
 * the list. Each move except back first pushes the current folder and drop-down index onto
 * history_, then sets currentFolder_ (and placeKey_ when a place was picked) and refills the list,
 * whose rows are mirrored one for one in rows_. OnChoose accepts the path box's text only when it
 * names an existing folder or a known mount point, and then closes the dialog.
 */
#include "downloader/chooser/FinderDlg.h"

#include <QComboBox>
#include <QFileIconProvider>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

#include "downloader/chooser/FinderPaths.h"
#include "downloader/chooser/SkinHeaderCtrlEx.h"
#include "downloader/chooser/SkinListCtrlInFiler.h"
#include "foundation/RegistryEx.h"
#include "platform/Folders.h"
#include "skin/SkinButton.h"
#include "skin/SkinFonts.h"

namespace {

struct PlaceButton {
  const char* name;
  int bitmap;
  int32_t kind;
};
// Layout stacks these buttons top to bottom in this same order; OnSkinButtonClicked and
// UpdatePlaceButtons map each button to its place kind through this table.
constexpr PlaceButton kPlaceButtons[] = {
    {"BTN_FAVORITE", 172, kPlaceFavorites},
    {"BTN_DESKTOP", 171, kPlaceDesktop},
    {"BTN_MYPC", 175, kPlaceComputer},
    {"BTN_NETWORK", 176, kPlaceNetwork},
};

constexpr char kBack[] = "BTN_HISTORY_BACK";
constexpr char kUp[] = "BTN_GOTO_PARENTS";
constexpr QSize kDialogSize(572, 390);
constexpr QRect kListRect(112, 37, 450, 265);

}  // namespace

FolderChoice RunFinderDlg(QWidget* parent) {
  CFinderDlg finder(parent);
  finder.DoModal();
  // The folder and place key are returned whether or not the user chose, so a caller should use
  // them only when chosen is true.
  return {finder.Chosen(), finder.CurrentFolder(), finder.PlaceKey()};
}

CFinderDlg::CFinderDlg(QWidget* parent, MountPointSource mountPoints)
    : CSkinDialog(parent), mountPoints_(mountPoints ? std::move(mountPoints) : MountPointSource(platform::MountPoints)) {
  setModal(true);
  CreateControls();
}

void CFinderDlg::CreateControls() {
  setFixedSize(kDialogSize);
  lookInLabel_ = new QLabel(QStringLiteral("찾는 위치 :"), this);
  lookInLabel_->setGeometry(112, 10, 70, 20);
  dropDown_ = new QComboBox(this);
  dropDown_->setObjectName(QString::number(kDropDownId));
  dropDown_->setGeometry(184, 8, 300, 24);
  dropDown_->setIconSize(QSize(16, 16));
  list_ = new CSkinListCtrlInFiler(this);
  list_->setObjectName(QString::number(kListId));
  list_->setGeometry(kListRect);
  pathTitle_ = new QLabel(QStringLiteral("선택된 폴더 경로"), this);
  pathTitle_->setGeometry(112, 306, 450, 18);
  pathBox_ = new QLabel(this);
  pathBox_->setObjectName(QString::number(kPathBoxId));
  pathBox_->setFrameShape(QFrame::Box);
  pathBox_->setGeometry(112, 326, 450, 22);
  pathBox_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  choose_ = new QPushButton(QStringLiteral("선택"), this);
  choose_->setObjectName(QString::number(kChooseId));
  choose_->setGeometry(392, 356, 80, 26);
  // Neither button is a default button, so Enter presses neither; Enter reaches eventFilter or
  // keyPressEvent, which choose.
  choose_->setAutoDefault(false);
  cancel_ = new QPushButton(QStringLiteral("취소"), this);
  cancel_->setGeometry(482, 356, 80, 26);
  cancel_->setAutoDefault(false);

  // activated fires only on a user's pick, not on setCurrentIndex, so the code's own index changes
  // do not navigate.
  connect(dropDown_, &QComboBox::activated, this, [this](int index) { OnPlaceSelected(index); });
  connect(list_, &QTableWidget::cellDoubleClicked, this, [this](int, int) { OnListDoubleClick(); });
  connect(choose_, &QPushButton::clicked, this, [this] { OnChoose(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { OnCancel(); });
  // Enter and Escape mean choose and cancel wherever the focus is.
  for (QWidget* child : {static_cast<QWidget*>(dropDown_), static_cast<QWidget*>(list_)}) child->installEventFilter(this);
}

void CFinderDlg::OnInitDialog() {
  setWindowTitle(QStringLiteral("저장될 폴더를 선택해 주세요"));
  for (const PlaceButton& b : kPlaceButtons) AddSkinButton(b.bitmap, QString::fromLatin1(b.name), false);
  AddSkinButton(174, QString::fromLatin1(kBack), false);
  AddSkinButton(173, QString::fromLatin1(kUp), false);
  EnableSkinButton(QString::fromLatin1(kBack), false);

  // Read before FillDropDown, which selects the saved place and starts the list at the saved
  // folder.
  ReadRegString(kVellicoreSettingsKey, "strDownWebDrive", placeKey_);
  ReadRegString(kVellicoreSettingsKey, "rPathBasic", currentFolder_);

  dropDown_->setFont(SkinFont(QStringLiteral("돋움"), 12));
  FillDropDown();

  list_->SetColumnCount(3);
  list_->Header()->SetColors(Qt::white, QColor(220, 220, 220), Qt::black);
  list_->SetColorScheme();
  list_->InsertColumn(0, QStringLiteral("이름"), Qt::AlignLeft, 300);
  list_->InsertColumn(1, QStringLiteral("크기"), Qt::AlignRight, 133);
  // Column 2 has width 0 and holds "1" on every row; OnListDoubleClick opens a row only when it
  // finds that mark.
  list_->InsertColumn(2, QString(), Qt::AlignLeft, 0);
  FillList();

  // Layout does nothing until this flag is set, since the skin buttons it moves exist only after
  // the calls above.
  ready_ = true;
  Layout();
}

void CFinderDlg::FillDropDown() {
  places_.Build(mountPoints_);
  dropDown_->clear();
  for (const FinderPlace& place : places_.All()) {
    // The computer's places sit one step in under it.
    dropDown_->addItem(place.icon, place.displayName, QString::fromStdString(place.path));
    dropDown_->setItemData(dropDown_->count() - 1, place.indent ? QStringLiteral("    ") + place.displayName : place.displayName,
                           Qt::DisplayRole);
    dropDown_->setItemData(dropDown_->count() - 1, place.displayName, Qt::UserRole + 1);
  }
  selectedIndex_ = 0;
  dropDown_->setCurrentIndex(0);
  // With nothing saved, the first entry's path (the desktop) becomes the key and also, below, the
  // current folder; a saved key not in the list leaves index 0 selected but keeps the key as it
  // was.
  if (!placeKey_.empty()) {
    const int found = dropDown_->findData(QString::fromStdString(placeKey_));
    if (found >= 0) {
      selectedIndex_ = found;
      dropDown_->setCurrentIndex(found);
    }
  } else if (!places_.All().empty()) {
    placeKey_ = places_.All().front().path;
  }
  if (currentFolder_.empty()) currentFolder_ = placeKey_;
}

int CFinderDlg::FindDropDownText(const QString& text) const {
  // Matches the unindented name, so "Downloads" finds its entry although the drop-down shows "
  // Downloads".
  return dropDown_->findData(text, Qt::UserRole + 1, Qt::MatchExactly);
}

void CFinderDlg::UpdatePlaceButtons() {
  const FinderPlace* place = places_.Find(currentFolder_);
  // A button is checked only when the current folder is itself a place of that button's kind;
  // inside a sub-folder or a standard folder all four are unchecked.
  for (const PlaceButton& b : kPlaceButtons) {
    SetSkinButtonCheck(QString::fromLatin1(b.name), place && place->kind == b.kind);
  }
}

void CFinderDlg::FillList() {
  pathBox_->setText(QString::fromStdString(currentFolder_));
  rows_.clear();
  list_->DeleteAllItems();
  UpdatePlaceButtons();

  // The computer view lists the standard folders and mount points as place rows. rows_ gets one
  // record per inserted row, so list row indexes also index rows_.
  if (currentFolder_ == kComputerPlaceKey) {
    for (const FinderPlace& place : places_.Computer()) {
      const int row = list_->InsertItem(list_->GetItemCount(), place.displayName, place.icon);
      list_->SetItemText(row, 1, QString());
      list_->SetItemText(row, 2, QStringLiteral("1"));
      rows_.push_back({place.path, QStringLiteral("-1"), true});
    }
    return;
  }
  // The network key is no absolute path, so ListSubFolders gives nothing and the network view
  // stays empty.
  const std::string folder = currentFolder_.empty() ? platform::DesktopFolder() : currentFolder_;
  const QIcon folderIcon = QFileIconProvider().icon(QFileIconProvider::Folder);
  for (const QString& name : finder::ListSubFolders(folder)) {
    const std::string path = finder::JoinPath(folder, name);
    const FinderPlace* place = places_.Find(path);
    // A sub-folder that is itself a place, such as a mount point, shows that place's icon.
    const int row = list_->InsertItem(list_->GetItemCount(), name, place ? place->icon : folderIcon);
    list_->SetItemText(row, 1, QString());
    list_->SetItemText(row, 2, QStringLiteral("1"));
    rows_.push_back({path, QStringLiteral("-1"), false});
  }
}

void CFinderDlg::Layout() {
  if (!ready_) return;
  list_->setGeometry(kListRect);
  MoveSkinButton(QStringLiteral("BTN_FAVORITE"), 5, 50);
  PlaceSkinButton(QStringLiteral("BTN_DESKTOP"), QStringLiteral("BTN_FAVORITE"), kPlaceBelow, 10);
  PlaceSkinButton(QStringLiteral("BTN_MYPC"), QStringLiteral("BTN_DESKTOP"), kPlaceBelow, 10);
  PlaceSkinButton(QStringLiteral("BTN_NETWORK"), QStringLiteral("BTN_MYPC"), kPlaceBelow, 10);
  MoveSkinButton(QString::fromLatin1(kBack), 490, 6);
  PlaceSkinButton(QString::fromLatin1(kUp), QString::fromLatin1(kBack), kPlaceRight, 0);
}

void CFinderDlg::resizeEvent(QResizeEvent* event) {
  CSkinDialog::resizeEvent(event);
  Layout();
}

void CFinderDlg::showEvent(QShowEvent* event) {
  CSkinDialog::showEvent(event);
  raise();
  activateWindow();
  // The 10 ms timer puts off the stay-on-top step to a later pass of the event loop, after the
  // show has finished.
  SetTimer(kBringForwardTimer, 10);
}

void CFinderDlg::OnTimer(int id) {
  if (id != kBringForwardTimer) return;
  // Killed at once, so the step runs only once per show.
  KillTimer(id);
  // Through the window, not the widget: changing a shown widget's flags hides it,
  // which would end the modal loop.
  if (QWindow* window = windowHandle()) window->setFlags(window->flags() | Qt::WindowStaysOnTopHint);
  raise();
}

void CFinderDlg::PushHistory() {
  // Records where the user was, not where they are going, so OnBack returns there; the back button
  // is enabled from the first push.
  history_.push_back({currentFolder_, selectedIndex_});
  EnableSkinButton(QString::fromLatin1(kBack), true);
}

void CFinderDlg::OnPlaceSelected(int index) {
  // This also rejects the -1 that FindDropDownText gives when no entry has the name, leaving
  // history untouched.
  if (index < 0 || index >= int(places_.All().size())) return;
  PushHistory();
  dropDown_->setCurrentIndex(index);
  // Picking a place changes the place key too; moving inside a place changes only currentFolder_.
  placeKey_ = currentFolder_ = places_.All()[size_t(index)].path;
  selectedIndex_ = index;
  FillList();
}

void CFinderDlg::GoToPlaceOfKind(int32_t kind) {
  if (const FinderPlace* place = places_.FindKind(kind)) OnPlaceSelected(FindDropDownText(place->displayName));
}

void CFinderDlg::OnListDoubleClick() {
  const int row = list_->FirstSelectedRow();
  // Rejects a click outside the rows, or on a row without the "1" mark in the hidden column.
  if (row < 0 || row >= int(rows_.size()) || list_->GetItemText(row, 2) != QStringLiteral("1")) return;
  const RowRecord record = rows_[size_t(row)];
  if (record.place) {
    // A place row opens through the drop-down by its name, so the drop-down and place key follow
    // it; a folder row keeps both as they are.
    OnPlaceSelected(FindDropDownText(list_->GetItemText(row, 0)));
    return;
  }
  PushHistory();
  selectedIndex_ = dropDown_->currentIndex();
  currentFolder_ = record.path;
  FillList();
}

void CFinderDlg::OnPlaceButton(const QString& name, int32_t kind) {
  // A click on the button that is already checked does nothing, so it adds no history entry.
  if (GetSkinButtonCheck(name)) return;
  for (const PlaceButton& b : kPlaceButtons) SetSkinButtonCheck(QString::fromLatin1(b.name), false);
  SetSkinButtonCheck(name, true);
  GoToPlaceOfKind(kind);
}

void CFinderDlg::OnBack() {
  if (!history_.empty()) {
    const HistoryRecord record = history_.back();
    history_.pop_back();
    selectedIndex_ = record.dropDownIndex;
    dropDown_->setCurrentIndex(record.dropDownIndex);
    // The place the user is in follows the drop-down back, so a folder chosen now
    // is reported under the place shown.
    if (record.dropDownIndex >= 0 && record.dropDownIndex < int(places_.All().size())) {
      placeKey_ = places_.All()[size_t(record.dropDownIndex)].path;
    }
    currentFolder_ = record.folder;
    FillList();
  }
  // Also runs when history was already empty, which keeps the button disabled.
  if (history_.empty()) EnableSkinButton(QString::fromLatin1(kBack), false);
}

void CFinderDlg::OnUp() {
  const FinderPlace* here = places_.Find(currentFolder_);
  // A mount point's path is looked up exactly as stored, because Find matches exactly; other
  // folders drop one trailing "/" first.
  const std::string folder =
      here && here->kind == kPlaceDrive ? currentFolder_ : finder::WithoutTrailingSlash(currentFolder_);
  if (const FinderPlace* place = places_.Find(folder)) {
    // Kinds 4 to 9 are the standard folders and mount points, and their parent is the computer.
    // Favourites, the computer and the network lead up to the desktop, and the desktop leads
    // nowhere. For example, "/home/u/Downloads/" strips to "/home/u/Downloads", a kind-4 place, so
    // up shows the computer view.
    if (place->kind >= kPlaceDownloads && place->kind <= kPlaceDrive) {
      GoToPlaceOfKind(kPlaceComputer);
    } else if (place->kind != kPlaceDesktop) {
      GoToPlaceOfKind(kPlaceDesktop);
    }
    return;
  }
  PushHistory();
  selectedIndex_ = dropDown_->currentIndex();
  // Otherwise up is the parent in the text: "/home/u/a/b" gives "/home/u/a", and the place key
  // stays unchanged.
  currentFolder_ = finder::ParentFolder(folder);
  FillList();
}

void CFinderDlg::OnChoose() {
  // The box shows currentFolder_, so in the computer view its "my_pc" fails both tests and the
  // warning appears.
  const std::string path = finder::WithoutTrailingSlash(pathBox_->text().toStdString());
  if (finder::IsExistingFolder(path) || places_.IsMountPoint(path)) {
    chosen_ = true;
    currentFolder_ = path;
    // Ends the modal loop; currentFolder_ now holds the accepted path without a trailing slash.
    done(kDialogOk);
    return;
  }
  QMessageBox::warning(this, windowTitle(), QStringLiteral("존재하지 않는 경로입니다!."));
}

void CFinderDlg::OnCancel() { done(kDialogCancel); }

bool CFinderDlg::OnSkinButtonClicked(const QString& name) {
  for (const PlaceButton& b : kPlaceButtons) {
    if (name == QString::fromLatin1(b.name)) {
      OnPlaceButton(name, b.kind);
      return true;
    }
  }
  if (name == QString::fromLatin1(kBack)) OnBack();
  if (name == QString::fromLatin1(kUp)) OnUp();
  // Every skin button is reported as handled, whether or not its name is known.
  return true;
}

bool CFinderDlg::eventFilter(QObject* watched, QEvent* event) {
  // Installed on the drop-down and the list, so their own key handling never sees Enter or Escape.
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      OnChoose();
      return true;
    }
    if (key == Qt::Key_Escape) {
      OnCancel();
      return true;
    }
  }
  return CSkinDialog::eventFilter(watched, event);
}

void CFinderDlg::keyPressEvent(QKeyEvent* event) {
  // Handles the keys that reach the dialog itself rather than a filtered child.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OnChoose();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    OnCancel();
    return;
  }
  CSkinDialog::keyPressEvent(event);
}
