// The download program's folder chooser: a drop-down of places, the sub-folders of
// the current folder, buttons for places, back and up, and "선택" / "취소". The
// opener reads Chosen(); when it holds, CurrentFolder() is the chosen folder and
// PlaceKey() the place it was chosen under. It starts where the settings say
// (strDownWebDrive, rPathBasic), else at the desktop.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "downloader/chooser/FinderPlaces.h"
#include "skin/SkinDialog.h"

class QComboBox;
class QLabel;
class QPushButton;
class CSkinListCtrlInFiler;

// What the chooser answered: chosen or not, the folder and its place key.
struct FolderChoice {
  bool chosen = false;
  std::string folder;
  std::string placeKey;
};
// Runs a folder chooser over `parent`; the real one (RunFinderDlg) unless a test
// replaces it.
using FolderChooser = std::function<FolderChoice(QWidget* parent)>;
FolderChoice RunFinderDlg(QWidget* parent);

class CFinderDlg : public CSkinDialog {
  Q_OBJECT

 public:
  static constexpr int kBringForwardTimer = 1;
  static constexpr int kDropDownId = 1010;
  static constexpr int kPathBoxId = 1004;
  static constexpr int kListId = 1005;
  static constexpr int kChooseId = 1007;

  // The mount points come from `mountPoints` (the system's by default).
  explicit CFinderDlg(QWidget* parent = nullptr, MountPointSource mountPoints = {});

  bool Chosen() const { return chosen_; }
  const std::string& CurrentFolder() const { return currentFolder_; }
  const std::string& PlaceKey() const { return placeKey_; }

  // The parts a test drives and looks at.
  QComboBox* DropDown() const { return dropDown_; }
  QLabel* PathBox() const { return pathBox_; }
  CSkinListCtrlInFiler* List() const { return list_; }
  QPushButton* ChooseButton() const { return choose_; }
  QPushButton* CancelButton() const { return cancel_; }
  const CFinderPlaces& Places() const { return places_; }
  size_t HistoryDepth() const { return history_.size(); }

  bool OnSkinButtonClicked(const QString& name) override;

 protected:
  void OnInitDialog() override;
  void OnTimer(int id) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct RowRecord {
    std::string path;
    QString sizeText;  // "-1" for folders and places
    bool place = false;
  };
  struct HistoryRecord {
    std::string folder;
    int dropDownIndex = 0;
  };

  void CreateControls();
  void FillDropDown();
  void FillList();
  void UpdatePlaceButtons();
  void Layout();
  void PushHistory();
  // A drop-down item chosen by the user or on the user's behalf.
  void OnPlaceSelected(int index);
  // Selects the drop-down item named like the place of `kind`.
  void GoToPlaceOfKind(int32_t kind);
  int FindDropDownText(const QString& text) const;
  void OnListDoubleClick();
  void OnPlaceButton(const QString& name, int32_t kind);
  void OnBack();
  void OnUp();
  void OnChoose();
  void OnCancel();

  MountPointSource mountPoints_;
  QComboBox* dropDown_ = nullptr;
  QLabel* pathBox_ = nullptr;
  CSkinListCtrlInFiler* list_ = nullptr;
  QLabel* lookInLabel_ = nullptr;
  QLabel* pathTitle_ = nullptr;
  QPushButton* choose_ = nullptr;
  QPushButton* cancel_ = nullptr;

  std::string placeKey_;
  std::string currentFolder_;
  int selectedIndex_ = 0;
  bool ready_ = false;
  CFinderPlaces places_;
  std::vector<RowRecord> rows_;
  std::vector<HistoryRecord> history_;
  bool chosen_ = false;
};
