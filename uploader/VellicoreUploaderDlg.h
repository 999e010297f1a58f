// The upload client's main dialog. It logs the user in, takes board numbers (by
// WM_COPYDATA, or from the request file the launcher leaves once the login went
// through), lists each board's files, and uploads them one after the other: the
// storage target from the web API, the content filter for a file with a category,
// then the upload engine. It shows the run's figures, sums the run up at its end and
// may close itself or switch the machine off then.
//
// Its members are implemented by job: start-up, frame and exit here; the intake and
// the list in VellicoreUploaderDlgIntake.cc; the run and its results in
// VellicoreUploaderDlgRun.cc; the buttons, rows and figures in
// VellicoreUploaderDlgControls.cc.
#pragma once

#include <QIcon>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/RegistryEx.h"
#include "foundation/clients/ClientSettings.h"
#include "foundation/clients/UserInfo.h"
#include "foundation/ftp/TransferDesc.h"
#include "foundation/webapi/WebJobs.h"
#include "platform/processes/PowerSwitch.h"
#include "skin/Label.h"
#include "skin/SkinDialog.h"
#include "skin/SkinListCtrl.h"
#include "skin/SkinProgressEx.h"
#include "foundation/clients/RowMoves.h"
#include "uploader/UpItemManager.h"
#include "uploader/UploadEngine.h"
#include "uploader/UploaderPopups.h"

class CBTray;
class CFilterLibrary;
class CFilteringQueue;
class CWebController;

inline constexpr char kUploaderWindowClass[] = "vellicore_class_upload";
inline constexpr char kUploaderInstanceLock[] = "vellicore_mutex_upload";

// Timers of the main dialog.
enum : int {
  TIMER_POLL_REQUEST_FILE = 1026,
  TIMER_ENABLE_STOP = 1027,
  TIMER_ENABLE_BUTTONS = 1028,
  TIMER_EXIT = 1031,
  TIMER_RETRY_UPLOAD_INFO = 1032,
};

// How long the dialog's waits last; the tests shorten them.
struct UploaderTimings {
  int pollMs = 1000;
  int enableStopMs = 3000;
  int enableButtonsMs = 3000;
  int exitMs = 1000;
  int noticeMs = 5000;
  int infoRetryMs = 30000;
  int infoRetries = 3;
};

// What the dialog is given from outside: its command line, the pop-ups and the power
// switch (replaced by the tests), its timings and the engine's options.
struct UploaderEnvironment {
  std::vector<std::string> arguments;  // after the program's own name
  UploaderPopups* popups = nullptr;
  platform::PowerSwitch* power = nullptr;
  UploaderTimings timings;
  UploadEngineOptions engine;
};

class CVellicoreUploaderDlg : public CSkinDialog {
  Q_OBJECT

 public:
  static constexpr int kListId = 1000;
  static constexpr int kFirstLabelId = 1001;
  static constexpr int kLabelCount = 15;

  explicit CVellicoreUploaderDlg(UploaderEnvironment environment, QWidget* parent = nullptr);
  ~CVellicoreUploaderDlg() override;

  bool OnSkinButtonClicked(const QString& name) override;

  // Start-up and exit.
  bool Initialize();
  bool ParseCommandLine();
  void PostLoginJob();
  void Exit();

  // Intake and list.
  void PollUploadListFile();
  void AcceptUploadList(const std::string& text);
  void PostUploadListJob(const std::u16string& boardNo);
  void AddUploadItems(const _UPLOAD_LIST_INFO& block);
  void AddItemRow(std::unique_ptr<_UPLOAD_ITEM> record);

  // The run.
  void StartNextUpload();
  void StopUpload();
  void SetTransferButtons(int mode, bool immediate);
  bool ContinueWithNextUpload();
  bool QueueFilterCheck(_UPLOAD_ITEM& record);
  void ShowUploadSummary();

  // Controls and figures.
  void ConfirmExit();
  void SetCloseWhenDone(bool on);
  void SetShutdownWhenDone(bool on);
  void OnCheckLabelClicked(int labelId);
  void MoveSelectedRows(RowMove kind);
  void DeleteRows(int kind);
  void OnTrayOpen();
  void OnTrayExit();
  double UpdateItemRow(_UPLOAD_ITEM& record, int row);
  void UpdateProgress(double speed, int64_t bytes, bool finished);
  void UpdatePercent();
  void UpdateRunRemainingTime();
  void UpdateFigures(bool recount, bool reset);
  void ResetFigures();

  // What the tests look at.
  CSkinListCtrl& List() { return list_; }
  CUpItemManager& Items() { return items_; }
  CLabel& Label(int id) { return *labels_[size_t(id - kFirstLabelId)]; }
  SkinProgressEx& Progress() { return progress_; }
  CUploadEngine& Engine() { return engine_; }
  const _USER_INFO& UserInfo() const { return user_; }
  const _REG_SETTINGS& Settings() const { return settings_; }
  bool Running() const { return running_ != 0; }
  bool Stopping() const { return stopping_; }
  bool ShutdownWhenDone() const { return shutdownWhenDone_; }
  CBTray* Tray() const { return tray_.get(); }

 protected:
  void OnInitDialog() override;
  void OnTimer(int id) override;
  intptr_t WindowProc(const platform::Message& message) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void SetUpSkin();
  void SetUpLabels();
  void SetUpList();
  void Layout();
  void ShowAbout();
  // Stops and waits for every thread, then frees the rows and the filter library.
  void Teardown();

  // Message handlers.
  void OnCopyData(const platform::Message& message);
  void OnLoginResult(const _LOGIN_INFO& block);
  intptr_t OnUploadListResult(const _UPLOAD_LIST_INFO& block);
  intptr_t OnUploadInfoResult(const _UPLOAD_SERVER_INFO& block);
  void OnFilterResult(int code);
  intptr_t OnTransferStart(int64_t offset);
  void OnTransferProgress(int64_t counter);
  intptr_t OnTransferStopped();
  intptr_t OnTransferEnd(int code);

  void PostUploadInfoJob(const _UPLOAD_ITEM& record);
  void PostUploadEndJob(const _UPLOAD_ITEM& record);
  void StartTransfer(_UPLOAD_ITEM& record);
  // The stopping state ends once the buttons' wait is over and every answer and
  // transfer of the stopped run has arrived.
  void EndStoppingWhenQuiet();
  void RepaintList();
  void ScrollToCurrent();

  UploaderEnvironment env_;
  CSkinListCtrl list_;
  SkinProgressEx progress_;
  std::array<std::unique_ptr<CLabel>, kLabelCount> labels_;
  bool layoutReady_ = false;
  bool shutdownWhenDone_ = false;
  bool closeLabelOn_ = false;
  bool shutdownLabelOn_ = false;
  std::unique_ptr<CWebController> webController_;
  CUploadEngine engine_;
  _REG_SETTINGS settings_;
  ClientSettings clientSettings_;
  CUpItemManager items_;
  std::unique_ptr<CBTray> tray_;
  _USER_INFO user_;
  int running_ = 0;
  uint32_t transferStartTick_ = 0;
  std::unique_ptr<CFilterLibrary> filterLibrary_;
  std::unique_ptr<CFilteringQueue> filteringQueue_;
  _TRANSFER_DESC desc_;
  QIcon icon_;

  // The stopping state and what the run still waits for.
  bool stopping_ = false;
  bool buttonsWaitOver_ = true;
  int pendingInfoJobs_ = 0;
  int pendingFilterChecks_ = 0;
  bool transferRunning_ = false;
  int infoRetries_ = 0;
  bool exiting_ = false;
};
