// The download program's settings dialog: the download folder (picked with the folder
// chooser), the number of simultaneous downloads (five check buttons of which one is
// on) and three switches. Confirming saves the settings and records whether the
// desktop-shortcut switch changed; the opener then applies the results
// (ApplyConfigDlgResults).
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "downloader/chooser/FinderDlg.h"
#include "foundation/RegistryEx.h"
#include "skin/SkinDialog.h"

class CLabel;

class CConfigDlg : public CSkinDialog {
  Q_OBJECT

 public:
  static constexpr int kFolderLabelId = 1002;

  using FolderChoice = ::FolderChoice;
  using FolderChooser = ::FolderChooser;

  explicit CConfigDlg(QWidget* parent = nullptr);

  void SetFolderChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }

  bool OnSkinButtonClicked(const QString& name) override;
  // The folder the chooser gives, or the folder text when nothing was chosen.
  std::string OnSearchFolder();
  void OnConfirm();
  void SetMultiDownloadCheck(int n);
  void ClearMultiDownloadChecks();

  // Results for the opener, read after the dialog has ended.
  bool ShortcutChanged() const { return shortcutChanged_ != 0; }
  int32_t NewShortcutValue() const { return newShortcutValue_; }
  const std::string& FolderText() const { return folderText_; }
  const std::string& PlaceKey() const { return placeKey_; }
  CLabel* FolderLabel() const { return folderLabel_; }

 protected:
  void OnInitDialog() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void SetupSkin();
  void Layout();
  void ShowFolder();

  CLabel* folderLabel_;
  bool layoutReady_ = false;
  std::string folderText_;
  std::string placeKey_;
  int32_t shortcutAtOpening_ = 0;
  int32_t newShortcutValue_ = -1;
  int32_t shortcutChanged_ = 0;
  _REG_SETTINGS settings_;
  FolderChooser chooser_;
};
