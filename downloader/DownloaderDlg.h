// The download client's main dialog, which is the whole client: it logs the user
// in, takes download requests (the request file the launcher leaves, or the same
// text by WM_COPYDATA), lists the files of each request, and moves each file from
// waiting to done: its ticket from the web API, the local file's size (resume or
// skip), the content-filter check, a worker process, progress and the end. Up to
// the limit of files run at once; at the end of a run the counts are shown.
//
// Every handler runs on the dialog's thread; the web-API controller, the filtering
// queue, the checker and the per-job monitors reach it only by sent messages. Every
// end of the dialog stops the jobs and joins those threads before a row is freed.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "downloader/DownItemManager.h"
#include "downloader/chooser/FinderDlg.h"
#include "downloader/DownloadItem.h"
#include "downloader/DownloadManager.h"
#include "foundation/RegistryEx.h"
#include "foundation/clients/RowMoves.h"
#include "foundation/clients/UserInfo.h"
#include "foundation/webapi/WebApiSettings.h"
#include "skin/SkinDialog.h"

class CBTray;
class CDownloadFilteringQueue;
class CFilterLibrary;
class CLabel;
class CMultiDownloadChecker;
class CSkinListCtrl;
class CWebController;
class SkinProgressEx;
struct _DOWNLOAD_LIST_INFO;
struct _DOWNLOAD_SERVER_INFO;
struct _LOGIN_INFO;
struct _WORKER_STATUS;

namespace platform {
class PowerSwitch;
}

class CVellicoreDownloaderDlg : public CSkinDialog {
  Q_OBJECT

 public:
  static constexpr char kWindowClass[] = "vellicore_class_down";

  // `arguments`: the command line after the program ("download <id> <password>
  // <request file>"). `power` switches the machine off at the end of a run when the
  // user asked for it (null: logind).
  explicit CVellicoreDownloaderDlg(std::vector<std::string> arguments, platform::PowerSwitch* power = nullptr,
                                   QWidget* parent = nullptr);
  ~CVellicoreDownloaderDlg() override;

  // The orderly end: stops everything, frees the rows, ends the worker processes
  // and ends the dialog.
  void ShutdownDownloader();
  void done(int result) override;
  bool OnSkinButtonClicked(const QString& name) override;

  // What the tests look at.
  CSkinListCtrl& List() const { return *list_; }
  CDownItemManager& Items() { return items_; }
  CDownloadManager& Manager() { return manager_; }
  const _USER_INFO& User() const { return user_; }
  const _REG_SETTINGS& Settings() const { return settings_; }
  int TransferFlag() const { return transferring_; }
  int Limit() const { return limit_; }
  int CheckerLimit() const;
  const CLabel& Label(int control) const;
  const SkinProgressEx& Progress() const { return *progress_; }
  CBTray* Tray() const { return tray_.get(); }
  bool ShutdownWhenDone() const { return shutdownWhenDone_; }
  // The folder chooser of the download folder question and the settings dialog
  // (the real one unless a test replaces it).
  void SetFolderChooser(FolderChooser chooser) { folderChooser_ = std::move(chooser); }

  // The list's editing buttons.
  void DeleteRows(int kind);
  void MoveSelectedRows(RowMove kind);
  // "BTN_PLAY" and a double click: the first selected row's file, or its folder
  // when the file could run as a program.
  void OpenSelectedFile();
  // The end-of-run switches and their captions.
  void SetCloseWhenDone(bool on);
  void SetShutdownWhenDone(bool on);
  void OnCheckLabelClicked(int control);
  void ConfirmExit();
  void OnTrayOpen();
  void OnTrayExit();

 protected:
  void OnInitDialog() override;
  void OnTimer(int id) override;
  intptr_t WindowProc(const platform::Message& message) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The About box sits in a right-click menu: a skinned dialog has no system menu.
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // Start-up and end.
  bool Initialize();
  bool ParseCommandLine();
  void PostLoginJob();
  intptr_t OnLoginResult(const _LOGIN_INFO& block);
  intptr_t OnQuitWithNotice(const char16_t* text, intptr_t owned);
  void Teardown();
  int ShowNotice(const std::u16string& text, int sizeKind, int autoCloseMs, bool withCancel = false);
  void ShowFilterNotice(int code);

  // Request intake.
  intptr_t OnCopyData(const platform::Message& message);
  void PollDownloadListFile();
  void OnDownloadRequest(std::string_view bytes);
  void PostDownloadListJob(const std::u16string& board, const std::u16string& purchase);
  intptr_t OnDownloadListResult(const _DOWNLOAD_LIST_INFO& block);
  void AddDownloadItems(const _DOWNLOAD_LIST_INFO& list);
  std::string ChooseDownloadFolder();

  // Rows and figures.
  void InsertItemRow(_DOWN_ITEM_INFO* item);
  double UpdateItemRow(_DOWN_ITEM_INFO* item, double speed);
  void RefreshSummary(bool recount, bool reset);
  void SetItemStatus(_DOWN_ITEM_INFO* item, int32_t status);
  void RowsChanged();
  int RowOf(const _DOWN_ITEM_INFO* item) const;

  // The flow of one file.
  intptr_t OnStartNextDownload(intptr_t moreThanOne);
  void StartPickedItem(_DOWN_ITEM_INFO* item, intptr_t moreThanOne);
  intptr_t OnDownJobAdded(_DOWN_ITEM_INFO* item);
  std::u16string MakeDownloadKey() const;
  intptr_t OnDownloadInfoResult(const _DOWNLOAD_SERVER_INFO& block);
  void OnTicketGranted(_DOWN_ITEM_INFO* item, const std::string& ftpHost, int32_t ftpPort);
  intptr_t OnFilterResult(bool allowed, _DOWN_ITEM_INFO* item);
  intptr_t OnFilterBlocked(_DOWN_ITEM_INFO* item);
  void StartItemDownload(_DOWN_ITEM_INFO* item);
  intptr_t OnTransferProgress(const _WORKER_STATUS* status, _DOWN_ITEM_INFO* item);
  intptr_t OnDownloadComplete(_DOWN_ITEM_INFO* item);
  intptr_t OnDownloadAlreadyDone(_DOWN_ITEM_INFO* item);
  intptr_t OnDownloadFailed(_DOWN_ITEM_INFO* item, const std::u16string& text);
  intptr_t OnDownloadStopped(_DOWN_ITEM_INFO* item);
  void StopUnstartedJob(_DOWN_ITEM_INFO* item);
  intptr_t OnWorkerLost(int64_t key);
  void ContinueRun();

  // Controls.
  CLabel& LabelAt(int control) const;
  void SetupSkin();
  void SetupList();
  void InitStatusLabels();
  void LayoutControls();
  void SetTransferState(int mode, bool enable);
  void StopAllDownloads();
  void ShowDownloadSummary();

  // The settings dialog and what its confirmation changes.
  void OpenSettings();
  void CreateDesktopShortcut();
  void RemoveDesktopShortcut();
  void OpenWebPage(const std::optional<std::string>& url);

  std::vector<std::string> arguments_;
  platform::PowerSwitch* power_;
  std::unique_ptr<platform::PowerSwitch> ownPower_;
  CSkinListCtrl* list_ = nullptr;
  SkinProgressEx* progress_ = nullptr;
  std::array<CLabel*, 17> labels_{};  // by control id - 1001
  bool layoutReady_ = false;
  _REG_SETTINGS settings_;
  CDownItemManager items_;
  WebApiSettings webSettings_;
  std::string webSiteHost_;
  FolderChooser folderChooser_ = RunFinderDlg;
  std::unique_ptr<CWebController> controller_;
  std::unique_ptr<CBTray> tray_;
  _USER_INFO user_;
  int transferring_ = 0;
  CDownloadManager manager_;
  std::unique_ptr<CMultiDownloadChecker> checker_;
  std::unique_ptr<CFilterLibrary> filter_;
  std::unique_ptr<CDownloadFilteringQueue> queue_;
  int limit_ = 0;
  bool shutdownWhenDone_ = false;
  bool closeLabelOn_ = false;
  bool shutdownLabelOn_ = false;
  bool closing_ = false;
  bool tornDown_ = false;
};
