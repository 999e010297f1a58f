// The settings dialog run from the main dialog, what its confirmation changes here
// (the download limit, the folder shown, the desktop shortcut), and the shortcut.
#include "downloader/DownloaderDlg.h"
#include "downloader/MultiDownloadChecker.h"
#include "downloader/config/ConfigDlg.h"
#include "downloader/config/ConfigDlgResults.h"
#include "downloader/config/DesktopShortcut.h"
#include "foundation/clients/ClientSettings.h"
#include "platform/Folders.h"
#include "skin/Label.h"

namespace {

// The program's icon, drawn at build time beside the program.
constexpr char kIconFile[] = "vellicore-downloader.png";

}  // namespace

void CVellicoreDownloaderDlg::OpenSettings() {
  CConfigDlg dialog(this);
  dialog.SetFolderChooser(folderChooser_);
  const int result = dialog.DoModal();
  if (closing_) return;
  if (result == kDialogOk) {
    settings_.LoadSettings();
    // The folder may have changed with the rest.
    LabelAt(1014).SetText(QStringLiteral(" ") + QString::fromStdString(settings_.rPathBasic));
  }
  ApplyConfigDlgResults(dialog, result,
                        {[this](int32_t limit) {
                           limit_ = limit;
                           if (checker_) checker_->SetLimit(limit, transferring_ == 1);
                         },
                         [this](bool on) { on ? CreateDesktopShortcut() : RemoveDesktopShortcut(); }});
}

int CVellicoreDownloaderDlg::CheckerLimit() const { return checker_ ? checker_->Limit() : 0; }

void CVellicoreDownloaderDlg::CreateDesktopShortcut() {
  // Failures are ignored: the shortcut is a convenience.
  if (const auto home = HomePageUrl(webSiteHost_)) {
    desktop_shortcut::Create(*home, platform::ProgramFolder() + "/" + kIconFile);
  }
}

void CVellicoreDownloaderDlg::RemoveDesktopShortcut() { desktop_shortcut::Remove(); }
