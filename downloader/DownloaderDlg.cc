// The dialog's start-up, its message dispatch, the login and every way it ends.
#include "downloader/DownloaderDlg.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

#include "downloader/DownloadFilteringQueue.h"
#include "downloader/DownloadMessages.h"
#include "downloader/DownloadTexts.h"
#include "downloader/MultiDownloadChecker.h"
#include "downloader/WorkerProcesses.h"
#include "foundation/clients/ClientCommandLine.h"
#include "foundation/clients/ClientSettings.h"
#include "foundation/clients/LoginRequest.h"
#include "foundation/filter/FilterLibrary.h"
#include "foundation/webapi/WebController.h"
#include "platform/Utf.h"
#include "platform/messages/Window.h"
#include "platform/processes/PowerSwitch.h"
#include "platform/storage/ConfigFile.h"
#include "skin/AboutDlg.h"
#include "skin/BTray.h"
#include "skin/Label.h"
#include "skin/NoticeDlg.h"
#include "skin/SkinPictures.h"
#include "skin/TALQErrDlg.h"

namespace {

constexpr int kProgramIcon = 128;
// Period of the request-file poll. OnTimer re-arms the timer after each poll rather than letting
// it repeat.
constexpr uint32_t kPollPeriodMs = 1000;
// The request that brought the client up is usually waiting already: the first
// poll comes right after the login, the next ones every second.
constexpr uint32_t kFirstPollDelayMs = 10;
constexpr int kLoginNoticeMs = 3000;
constexpr int kQuitNoticeMs = 5000;
constexpr int kFilterNoticeMs = 5000;
// Skin kind of the dialog shown for filter code DOWN_SIFT_TEST_19.
constexpr int kBlockedNoticeSkin = 2;

// The content-filter library from the program folder, initialised with the
// configuration's token and key; null when either fails.
std::unique_ptr<CFilterLibrary> LoadContentFilter(const std::optional<platform::ConfigFile>& config) {
  auto library = std::make_unique<CFilterLibrary>();
  // A missing configuration also gives null, which Initialize treats as fatal.
  if (!config || !InitContentFilter(*library, std::string(), *config)) return nullptr;
  return library;
}

}  // namespace

// Without an injected switch the dialog owns a logind one, so power_ always points at a switch
// after construction. The manager is given the window and the handler for jobs that never started
// before any job can exist.
CVellicoreDownloaderDlg::CVellicoreDownloaderDlg(std::vector<std::string> arguments, platform::PowerSwitch* power,
                                                 QWidget* parent)
    : CSkinDialog(parent, kWindowClass), arguments_(std::move(arguments)), power_(power) {
  if (!power_) {
    ownPower_ = std::make_unique<platform::LogindPowerSwitch>();
    power_ = ownPower_.get();
  }
  manager_.SetDialogWindow(Window());
  manager_.SetUnstartedStopHandler([this](_DOWN_ITEM_INFO* item) { StopUnstartedJob(item); });
}

CVellicoreDownloaderDlg::~CVellicoreDownloaderDlg() { Teardown(); }

void CVellicoreDownloaderDlg::OnInitDialog() {
  setWindowTitle(QStringLiteral("vellicore"));
  Initialize();
}

// Order matters. Worker processes are killed, the controls are built, and the settings and command
// line are read. A bad command line or a missing filter ends the dialog before any web object
// exists. The queue, controller and checker need the filter, the web settings and the window. The
// login job is posted last, so its reply finds everything in place.
bool CVellicoreDownloaderDlg::Initialize() {
  KillWorkerProcesses();
  SetupSkin();
  SetupList();
  tray_ = std::make_unique<CBTray>(QStringLiteral("벨리코어 다운로드"), kProgramIcon, this, [this](int command) {
    if (command == ID_TRAY_OPEN) OnTrayOpen();
    if (command == ID_TRAY_EXIT) OnTrayExit();
  });
  settings_.LoadSettings();
  if (!ParseCommandLine()) {
    done(kDialogOk);
    return false;
  }
  const auto config = platform::ConfigFile::Load(platform::ClientConfigPath());
  if (!filter_) filter_ = LoadContentFilter(config);
  if (!filter_) {
    ShowNotice(u"프로그램에 필요한 DLL을 로드할수 없어 프로그램을 종료합니다!", 1, 0);
    done(kDialogOk);
    return false;
  }
  const ClientSettings client = config ? LoadClientSettings(*config) : ClientSettings();
  webSettings_ = client.webApi;
  webSiteHost_ = client.webSiteHost;
  queue_ = std::make_unique<CDownloadFilteringQueue>(*filter_, webSettings_);
  queue_->SetTargetWindow(Window());
  controller_ = std::make_unique<CWebController>(webSettings_);
  controller_->SetTargetWindow(Window());
  limit_ = settings_.MultiDownloadCount;
  checker_ = std::make_unique<CMultiDownloadChecker>(Window(), manager_, limit_);
  PostLoginJob();
  return true;
}

bool CVellicoreDownloaderDlg::ParseCommandLine() {
  // Counted, never split again: a login id may hold a space.
  const std::optional<ClientLogin> login = ParseClientArguments(arguments_);
  if (!login) return false;
  user_.userId = login->userId;
  user_.password = login->password;
  // Once parsed, the password argument is overwritten in place with as many asterisks, so
  // arguments_ no longer holds it in clear.
  arguments_[2].assign(arguments_[2].size(), '*');
  return true;
}

void CVellicoreDownloaderDlg::PostLoginJob() {
  controller_->AddJob(JOB_LOGIN, MakeLoginRequest(user_, u"down"));
}

// ReplyMessage releases the sender, so the fields are copied first. On success the user number is
// stored and the first poll is armed. On failure a notice is shown and the dialog ends. Returns 0
// only on success.
intptr_t CVellicoreDownloaderDlg::OnLoginResult(const _LOGIN_INFO& block) {
  // The controller frees the block once released: read it first.
  const int32_t result = block.result;
  const int64_t userNo = block.user_no;
  platform::ReplyMessage(1);
  if (closing_) return 1;
  if (result == LOGIN_OK) {
    user_.loggedIn = 1;
    user_.userNumber = userNo;
    SetTimer(TIMER_POLL_REQUEST_FILE, kFirstPollDelayMs);
    return 0;
  }
  ShowNotice(u"로그인에 실패했습니다.\r\n\r\n프로그램을 종료합니다.", 1, kLoginNoticeMs);
  done(kDialogOk);
  return 1;
}

// The text is copied before ReplyMessage for the same reason. owned == 1 gives notice size kind 3;
// any other value gives kind 1.
intptr_t CVellicoreDownloaderDlg::OnQuitWithNotice(const char16_t* text, intptr_t owned) {
  const std::u16string copy = text ? std::u16string(text) : std::u16string();
  platform::ReplyMessage(1);
  if (!copy.empty()) ShowNotice(copy, owned == 1 ? 3 : 1, kQuitNoticeMs);
  ShutdownDownloader();
  return 0;
}

// done() calls Teardown again; tornDown_ makes that second call return at once.
void CVellicoreDownloaderDlg::ShutdownDownloader() {
  Teardown();
  done(kDialogOk);
}

void CVellicoreDownloaderDlg::done(int result) {
  Teardown();
  CSkinDialog::done(result);
}

// Runs at most once. closing_ is set first, so handlers reached while the threads are being joined
// return early. The threads and the manager's monitors are ended before items_ frees the rows they
// point to. The filter goes last, after the queue that uses it.
void CVellicoreDownloaderDlg::Teardown() {
  if (tornDown_) return;
  tornDown_ = closing_ = true;
  KillTimer(TIMER_POLL_REQUEST_FILE);
  KillTimer(TIMER_EXIT);
  // Skips StopAllDownloads when Initialize ended before the checker was made.
  if (checker_) StopAllDownloads();
  // Each of these ends its thread while serving what that thread sends us meanwhile.
  controller_.reset();
  queue_.reset();
  checker_.reset();
  manager_.JoinMonitors();
  items_.ClearAll();
  KillWorkerProcesses();
  tray_.reset();
  filter_.reset();
}

void CVellicoreDownloaderDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QStringLiteral("VellicoreDownloader 정보(&A)..."), this, [this] {
    CAboutDlg about(QStringLiteral("VellicoreDownloader"), QIcon(QPixmap::fromImage(CSkinPictures::Load(kProgramIcon))),
                    this);
    about.exec();
  });
  menu.exec(event->globalPos());
}

void CVellicoreDownloaderDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return;  // the dialog never closes on Escape
  CSkinDialog::keyPressEvent(event);
}

// Blocks until the notice closes and returns its DoModal result, which ConfirmExit compares with
// kDialogOk.
int CVellicoreDownloaderDlg::ShowNotice(const std::u16string& text, int sizeKind, int autoCloseMs, bool withCancel) {
  CNoticeDlg notice(this);
  notice.SetMessage(QString::fromStdU16String(text));
  notice.SetSizeKind(sizeKind);
  notice.SetAutoCloseTime(autoCloseMs);
  notice.SetWithCancel(withCancel);
  return notice.DoModal();
}

// DOWN_SIFT_TEST_19 has a dialog of its own. Any other code shows BlockReasonText, which is empty
// for 0, 1 and codes outside 0..6.
void CVellicoreDownloaderDlg::ShowFilterNotice(int code) {
  if (code == DOWN_SIFT_TEST_19) {
    TALQErrDlg notice(this);
    notice.SetSkinKind(kBlockedNoticeSkin);
    notice.SetAutoCloseTime(kFilterNoticeMs);
    notice.DoModal();
    return;
  }
  ShowNotice(BlockReasonText(code), 3, kFilterNoticeMs);
}

void CVellicoreDownloaderDlg::OnTimer(int id) {
  switch (id) {
    case TIMER_POLL_REQUEST_FILE:
      // One-shot timers are killed before their work. The poll re-arms only while not closing, so
      // a poll that starts Teardown does not restart the timer.
      KillTimer(id);
      PollDownloadListFile();
      if (!closing_) SetTimer(TIMER_POLL_REQUEST_FILE, kPollPeriodMs);
      break;
    case TIMER_ENABLE_STOP:
      KillTimer(id);
      EnableSkinButton(QStringLiteral("BTN_STOP"), true);
      break;
    case TIMER_ENABLE_BUTTONS:
      KillTimer(id);
      SetTransferState(1, true);
      break;
    case TIMER_EXIT:
      KillTimer(id);
      ShutdownDownloader();
      break;
    // Left repeating: each tick lets the manager check its worker processes.
    case TIMER_WATCH_WORKERS:
      manager_.WatchWorkers();
      break;
    default:
      break;
  }
}

// Turns raw messages into typed handler calls. wParam or lParam carries a pointer to a result
// block or a _DOWN_ITEM_INFO owned elsewhere, and it is cast back here as it stands. Senders must
// pass exactly the type each case casts to. Messages not listed go to the base dialog.
intptr_t CVellicoreDownloaderDlg::WindowProc(const platform::Message& message) {
  const intptr_t w = message.wParam;
  const intptr_t l = message.lParam;
  const auto item = [](intptr_t value) { return reinterpret_cast<_DOWN_ITEM_INFO*>(value); };
  switch (message.message) {
    case platform::kMessageCopyData:
      return OnCopyData(message);
    case WM_LOGIN_RESULT:
      return OnLoginResult(*reinterpret_cast<const _LOGIN_INFO*>(w));
    case WM_DOWNLOAD_LIST_RESULT:
      return OnDownloadListResult(*reinterpret_cast<const _DOWNLOAD_LIST_INFO*>(w));
    case WM_START_NEXT_DOWNLOAD:
      return OnStartNextDownload(w);
    case WM_DOWN_JOB_ADDED:
      return OnDownJobAdded(item(w));
    case WM_DOWNLOAD_INFO_RESULT:
      return OnDownloadInfoResult(*reinterpret_cast<const _DOWNLOAD_SERVER_INFO*>(w));
    case WM_FILTER_RESULT:
      return OnFilterResult(w != 0, item(l));
    case WM_DOWN_FILTER_BLOCKED:
      return OnFilterBlocked(item(w));
    case WM_TRANSFER_PROGRESS:
      return OnTransferProgress(reinterpret_cast<const _WORKER_STATUS*>(w), item(l));
    case WM_DOWNLOAD_COMPLETE:
      return OnDownloadComplete(item(l));
    case WM_DOWNLOAD_ALREADY_DONE:
      return OnDownloadAlreadyDone(item(l));
    // A null text pointer becomes an empty message.
    case WM_DOWNLOAD_FAILED: {
      const auto* text = reinterpret_cast<const char16_t*>(l);
      return OnDownloadFailed(item(w), text ? std::u16string(text) : std::u16string());
    }
    case WM_DOWNLOAD_STOPPED:
      return OnDownloadStopped(item(l));
    case WM_QUIT_WITH_NOTICE:
      return OnQuitWithNotice(reinterpret_cast<const char16_t*>(w), l);
    // wParam carries the key of the lost worker.
    case WM_WORKER_LOST:
      return OnWorkerLost(static_cast<int64_t>(w));
    // Filter notices are dropped once closing, but the message still returns 1.
    case WM_SHOW_FILTER_NOTICE:
      if (!closing_) ShowFilterNotice(static_cast<int>(w));
      return 1;
    default:
      return CSkinDialog::WindowProc(message);
  }
}
