/*
 * Start-up, frame handling and exit of the upload dialog. OnInitDialog calls Initialize, which
 * sets up the skin, list and tray, loads the settings, reads the login from the command line,
 * loads the config and the content filter library, then creates the filtering queue and web
 * controller. It points them and the engine at this window and finally posts the login job.
 * Results come back as window messages, which WindowProc routes to their handlers, while OnTimer
 * serves the dialog's one-shot timers. Exit and the destructor both end in Teardown, and the
 * exiting_ flag makes a second Exit return at once.
 */
#include "uploader/VellicoreUploaderDlg.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

#include "foundation/clients/LoginRequest.h"
#include "foundation/filter/FilterLibrary.h"
#include "foundation/filter/FilteringQueue.h"
#include "foundation/webapi/WebController.h"
#include "platform/Folders.h"
#include "platform/Utf.h"
#include "platform/storage/ConfigFile.h"
#include "skin/BTray.h"
#include "skin/SkinPictures.h"
#include "skin/AboutDlg.h"
#include "uploader/UploadMessages.h"
#include "foundation/clients/ClientCommandLine.h"

namespace {

// Passed to SetSkin, and to CSkinPictures::Load and the tray for the icon.
constexpr int kSkinBitmap = 178;
constexpr int kIconBitmap = 128;

// One skin button: the name OnSkinButtonClicked and Layout go by, its bitmap number and whether it
// is a check button.
struct ButtonEntry {
  const char* name;
  int bitmap;
  bool check;
};

// Added in this order by SetUpSkin; only CHK_CLOSE and CHK_PC_CLOSE are check buttons and they
// share a bitmap.
constexpr ButtonEntry kButtons[] = {
    {"BTN_EXIT", 133, false},        {"BTN_BLIND", 134, false},      {"BTN_MIN", 135, false},
    {"BTN_SOLUTION", 142, false},    {"CHK_CLOSE", 154, true},       {"CHK_PC_CLOSE", 154, true},
    {"BTN_UPLOAD", 170, false},      {"BTN_STOP", 171, false},       {"BTN_CLOSE", 183, false},
    {"BTN_TOP", 186, false},         {"BTN_UP", 187, false},         {"BTN_DOWN", 185, false},
    {"BTN_BOTTOM", 184, false},      {"BTN_SELECT_DEL", 188, false}, {"BTN_FINISH_DEL", 189, false},
};

// One label: its id, the rectangle Layout applies each time, and its caption.
struct LabelEntry {
  int id;
  QRect place;
  const char* text;  // the template's caption; null for a figure
};

// Labels 1006, 1009, 1012 and 1014 stay hidden.
const LabelEntry kLabels[] = {
    {1001, {35, 64, 60, 22}, "전체파일"},   {1002, {96, 63, 30, 22}, nullptr},
    {1003, {127, 63, 10, 22}, "/"},        {1004, {138, 63, 30, 22}, nullptr},
    {1005, {335, 64, 60, 22}, "전송속도"},   {1013, {400, 63, 85, 22}, nullptr},
    {1010, {495, 64, 55, 22}, "남은시간"},   {1011, {552, 63, 75, 22}, nullptr},
    {1015, {372, 352, 100, 20}, "전송 완료 후"}, {1007, {503, 352, 50, 20}, "창 닫기"},
    {1008, {581, 352, 55, 20}, "PC 종료"},
};

}  // namespace

// Members start in declaration order, and env_ is declared before engine_, so env_.engine already
// holds the moved-in options when engine_ reads it.
CVellicoreUploaderDlg::CVellicoreUploaderDlg(UploaderEnvironment environment, QWidget* parent)
    : CSkinDialog(parent, kUploaderWindowClass),
      env_(std::move(environment)),
      list_(this, CSkinListCtrl::kToolTipFileName),
      engine_(env_.engine) {
  // One label per id from 1001 to 1015; Label() finds it at id - kFirstLabelId.
  for (auto& label : labels_) label = std::make_unique<CLabel>(this);
  // Binds the row store to the list so its rows are shown there.
  items_.SetList(&list_);
  icon_ = QIcon(QPixmap::fromImage(CSkinPictures::Load(kIconBitmap)));
}

// Teardown runs here as well, so a dialog destroyed without Exit still stops its threads before
// its members go.
CVellicoreUploaderDlg::~CVellicoreUploaderDlg() { Teardown(); }

void CVellicoreUploaderDlg::Teardown() {
  // Set first, so that WindowProc drops the login and list results that arrive while the threads
  // are being waited for.
  exiting_ = true;
  // Each waits for its threads while this thread serves what they send; only then
  // are the rows freed, and the library goes last, after the queue that calls it.
  engine_.Shutdown();
  filteringQueue_.reset();
  webController_.reset();
  items_.Clear();
  tray_.reset();
  filterLibrary_.reset();
  desc_.Release();
}

void CVellicoreUploaderDlg::OnInitDialog() {
  // Initialize's result is dropped; on failure it has already shown a message and called done.
  setWindowIcon(icon_);
  setWindowTitle(QStringLiteral("vellicore"));
  Initialize();
}

bool CVellicoreUploaderDlg::Initialize() {
  SetUpSkin();
  SetUpList();
  // The tray reports menu commands by number; commands other than open and exit are ignored.
  tray_ = std::make_unique<CBTray>(QStringLiteral("벨리코어 업로드"), kIconBitmap, this, [this](int command) {
    if (command == ID_TRAY_OPEN) OnTrayOpen();
    if (command == ID_TRAY_EXIT) OnTrayExit();
  });
  // Loaded before SetCloseWhenDone so the saved value decides the check's state.
  settings_.LoadSettings();
  // Also saves the record, so every start writes it back.
  SetCloseWhenDone(settings_.rUpEndAutoClose == 1);

  // The command line is checked only after the tray and settings exist; without a login the dialog
  // ends with kDialogOk.
  if (!ParseCommandLine()) {
    env_.popups->MessageBox(this, QStringLiteral("독립적으로 사용할수 없습니다!"));
    done(kDialogOk);
    return false;
  }
  // Without a config file clientSettings_ keeps its defaults and the filter step below fails.
  const auto config = platform::ConfigFile::Load(platform::ClientConfigPath());
  if (config) clientSettings_ = LoadClientSettings(*config);
  // If Initialize runs again, the library already loaded is kept instead of being loaded a second
  // time.
  if (!filterLibrary_) {
    auto library = std::make_unique<CFilterLibrary>();
    if (!config || !InitContentFilter(*library, platform::ProgramFolder(), *config)) {
      env_.popups->MessageBox(this, QStringLiteral("프로그램에 필요한 DLL을 로드할수 없어 프로그램을 종료합니다!"));
      done(kDialogOk);
      return false;
    }
    // Stored only after InitContentFilter succeeded; a library that failed is destroyed at the end
    // of this block.
    filterLibrary_ = std::move(library);
  }
  // The queue keeps using *filterLibrary_, which is why Teardown resets the queue before the
  // library.
  filteringQueue_ = std::make_unique<CFilteringQueue>(*filterLibrary_, clientSettings_.webApi);
  // Each worker sends its results to Window(), where WindowProc handles them.
  filteringQueue_->SetTargetWindow(Window());
  webController_ = std::make_unique<CWebController>(clientSettings_.webApi);
  webController_->SetTargetWindow(Window());
  engine_.SetTargetWindow(Window());
  engine_.SetWebApiSettings(clientSettings_.webApi);
  // Posted last, once every worker has its target window and its web API settings.
  PostLoginJob();
  return true;
}

bool CVellicoreUploaderDlg::ParseCommandLine() {
  // Only the user id and password of the parsed login are kept.
  const std::optional<ClientLogin> login = ParseClientArguments(env_.arguments);
  if (!login) return false;
  user_.userId = login->userId;
  user_.password = login->password;
  return true;
}

void CVellicoreUploaderDlg::PostLoginJob() {
  // The answer comes back as WM_LOGIN_RESULT.
  webController_->AddJob(JOB_LOGIN, MakeLoginRequest(user_, u"up"));
}

void CVellicoreUploaderDlg::OnLoginResult(const _LOGIN_INFO& block) {
  // Requests by WM_COPYDATA are taken either way; the file only after a login.
  if (block.result == LOGIN_OK) SetTimer(TIMER_POLL_REQUEST_FILE, env_.timings.pollMs);
}

void CVellicoreUploaderDlg::Exit() {
  // Exit after Teardown returns at once, for example when TIMER_EXIT fires later.
  if (exiting_) return;
  StopUpload();
  // All five dialog timers are killed so that none fires into members Teardown has freed.
  for (int id : {TIMER_POLL_REQUEST_FILE, TIMER_ENABLE_STOP, TIMER_ENABLE_BUTTONS, TIMER_EXIT,
                 TIMER_RETRY_UPLOAD_INFO}) {
    KillTimer(id);
  }
  Teardown();
  done(kDialogOk);
}

intptr_t CVellicoreUploaderDlg::WindowProc(const platform::Message& message) {
  switch (message.message) {
    case platform::kMessageCopyData:
      OnCopyData(message);
      // Copy data is answered with 1 once OnCopyData has run.
      return 1;
    case WM_LOGIN_RESULT:
      // wParam holds the address of the result block.
      if (!exiting_) OnLoginResult(*reinterpret_cast<const _LOGIN_INFO*>(message.wParam));
      return 0;
    case WM_UPLOAD_LIST_RESULT:
      return exiting_ ? 0 : OnUploadListResult(*reinterpret_cast<const _UPLOAD_LIST_INFO*>(message.wParam));
    case WM_UPLOAD_INFO_RESULT:
      // Upload info, filter and transfer messages are handled even while exiting, unlike login and
      // list results.
      return OnUploadInfoResult(*reinterpret_cast<const _UPLOAD_SERVER_INFO*>(message.wParam));
    case WM_FILTER_RESULT:
      OnFilterResult(static_cast<int>(message.wParam));
      return 0;
    case WM_TRANSFER_START:
      // The 64-bit offset is built by JoinParts from wParam and lParam.
      return OnTransferStart(JoinParts(message.wParam, message.lParam));
    case WM_TRANSFER_PROGRESS:
      OnTransferProgress(JoinParts(message.wParam, message.lParam));
      return 0;
    case WM_TRANSFER_STOPPED:
      return OnTransferStopped();
    case WM_TRANSFER_END:
      return OnTransferEnd(static_cast<int>(message.wParam));
    default:
      return CSkinDialog::WindowProc(message);
  }
}

void CVellicoreUploaderDlg::OnTimer(int id) {
  switch (id) {
    case TIMER_POLL_REQUEST_FILE:
      // The poll timer is killed before polling and set again after it, so a slow poll cannot
      // stack ticks and nothing is re-armed once exiting.
      KillTimer(id);
      PollUploadListFile();
      if (!exiting_) SetTimer(id, env_.timings.pollMs);
      break;
    case TIMER_ENABLE_STOP:
      KillTimer(id);
      // Stop becomes usable only after the enableStopMs delay.
      EnableSkinButton(QStringLiteral("BTN_STOP"), true);
      break;
    case TIMER_ENABLE_BUTTONS:
      KillTimer(id);
      // While stopping, the buttons' wait only marks itself over; EndStoppingWhenQuiet decides
      // when the stopping state ends.
      if (stopping_) {
        buttonsWaitOver_ = true;
        EndStoppingWhenQuiet();
      } else {
        SetTransferButtons(1, true);
      }
      break;
    case TIMER_EXIT:
      KillTimer(id);
      // The delayed exit OnTrayExit set when no run was going.
      Exit();
      break;
    case TIMER_RETRY_UPLOAD_INFO:
      KillTimer(id);
      // The retry is dropped when the run ended or there is no current item.
      if (running_ && items_.Current()) PostUploadInfoJob(*items_.Current());
      break;
    default:
      break;
  }
  // The base class sees every timer after the dialog's own handling.
  CSkinDialog::OnTimer(id);
}

void CVellicoreUploaderDlg::keyPressEvent(QKeyEvent* event) {
  // Neither Escape nor Enter ends the dialog.
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Accepted here so the base dialog never gets the key and cannot close.
      event->accept();
      return;
    default:
      CSkinDialog::keyPressEvent(event);
  }
}

void CVellicoreUploaderDlg::closeEvent(QCloseEvent* event) {
  // The window manager's close asks as the dialog's own close button does.
  event->ignore();
  ConfirmExit();
}

void CVellicoreUploaderDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QStringLiteral("VellicoreUploader 정보(&A)..."), this, [this] { ShowAbout(); });
  menu.exec(event->globalPos());
}

void CVellicoreUploaderDlg::ShowAbout() {
  CAboutDlg about(QStringLiteral("VellicoreUploader"), icon_, this);
  about.exec();
}

void CVellicoreUploaderDlg::resizeEvent(QResizeEvent* event) {
  CSkinDialog::resizeEvent(event);
  // layoutReady_ is set only by SetUpSkin, so a resize before the labels and buttons exist does
  // not lay them out.
  if (layoutReady_) Layout();
}

void CVellicoreUploaderDlg::SetUpSkin() {
  SetSkin(kSkinBitmap);
  for (const ButtonEntry& button : kButtons) AddSkinButton(button.bitmap, QString::fromLatin1(button.name), button.check);
  // Stop starts hidden; it shares its place with BTN_UPLOAD.
  ShowSkinButton(QStringLiteral("BTN_STOP"), false);
  progress_.Create(QRect(35, 96, 590, 22), this);
  SetUpLabels();
  ResetFigures();
  layoutReady_ = true;
  Layout();
}

void CVellicoreUploaderDlg::SetUpLabels() {
  for (int id : {1006, 1009, 1012, 1014}) Label(id).hide();
  for (const LabelEntry& entry : kLabels) {
    CLabel& label = Label(entry.id);
    label.SetHollowBackground(true);
    label.SetTextColor(Qt::black);
    label.SetFontSize(-13);
    label.SetFontBold();
    // Labels with no caption are figures, filled by ResetFigures and UpdateFigures.
    if (entry.text) label.SetText(QString::fromUtf8(entry.text));
  }
  for (int id : {1007, 1008}) {
    // Only 1007 and 1008 react to clicks; the handler passes the id to OnCheckLabelClicked.
    Label(id).SetLinkCursor();
    Label(id).SetClickHandler(id, [this](int clicked) { OnCheckLabelClicked(clicked); });
  }
}

void CVellicoreUploaderDlg::Layout() {
  // Fixed positions, so each resize applies the same geometry again.
  list_.setGeometry(22, 140, 616, 200);
  for (const LabelEntry& entry : kLabels) Label(entry.id).setGeometry(entry.place);
  // PlaceSkinButton puts a button next to another one, so each anchor is placed before the buttons
  // placed beside it.
  MoveSkinButton(QStringLiteral("BTN_EXIT"), 626, 11);
  PlaceSkinButton(QStringLiteral("BTN_BLIND"), QStringLiteral("BTN_EXIT"), kPlaceLeft, 0);
  PlaceSkinButton(QStringLiteral("BTN_MIN"), QStringLiteral("BTN_BLIND"), kPlaceLeft, 0);
  MoveSkinButton(QStringLiteral("BTN_TOP"), 22, 350);
  PlaceSkinButton(QStringLiteral("BTN_UP"), QStringLiteral("BTN_TOP"), kPlaceRight, 0);
  PlaceSkinButton(QStringLiteral("BTN_DOWN"), QStringLiteral("BTN_UP"), kPlaceRight, 0);
  PlaceSkinButton(QStringLiteral("BTN_BOTTOM"), QStringLiteral("BTN_DOWN"), kPlaceRight, 0);
  // The 20-pixel gap separates the delete buttons from the move buttons.
  PlaceSkinButton(QStringLiteral("BTN_SELECT_DEL"), QStringLiteral("BTN_BOTTOM"), kPlaceRight, 20);
  PlaceSkinButton(QStringLiteral("BTN_FINISH_DEL"), QStringLiteral("BTN_SELECT_DEL"), kPlaceRight, 5);
  MoveSkinButton(QStringLiteral("CHK_CLOSE"), 484, 354);
  MoveSkinButton(QStringLiteral("CHK_PC_CLOSE"), 562, 354);
  MoveSkinButton(QStringLiteral("BTN_SOLUTION"), 20, 405);
  MoveSkinButton(QStringLiteral("BTN_CLOSE"), 539, 405);
  // BTN_UPLOAD and BTN_STOP take the same spot left of BTN_CLOSE.
  PlaceSkinButton(QStringLiteral("BTN_UPLOAD"), QStringLiteral("BTN_CLOSE"), kPlaceLeft, 5);
  PlaceSkinButton(QStringLiteral("BTN_STOP"), QStringLiteral("BTN_CLOSE"), kPlaceLeft, 5);
}
