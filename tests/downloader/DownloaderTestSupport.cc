#include "tests/downloader/DownloaderTestSupport.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include "downloader/DownloadManager.h"
#include "foundation/RegistryEx.h"
#include "foundation/ftp/StorageAccount.h"
#include "foundation/webapi/WebApiSettings.h"
#include "platform/messages/Window.h"
#include "platform/processes/Process.h"
#include "platform/storage/ConfigFile.h"
#include "skin/NoticeDlg.h"
#include "skin/RowStatus.h"
#include "skin/SkinButton.h"
#include "skin/SkinPictures.h"
#include "skin/TALQErrDlg.h"
#include "tests/skin/SkinTestSupport.h"

namespace downloader_test {

// Numbers go out as strings. A file with no hash gets "h" plus its number, so file 7 gets "h7".
// The m1_hash is "m1" plus the filter hash, or empty when the file is not filtered. The price is
// always "300".
Json::Value ListReply(const std::vector<ListedFile>& files, const std::string& title) {
  Json::Value list(Json::arrayValue);
  for (const ListedFile& file : files) {
    Json::Value entry;
    entry["file_no"] = std::to_string(file.fileNo);
    entry["file_name"] = file.name;
    entry["file_path"] = file.path;
    entry["file_hash"] = file.hash.empty() ? "h" + std::to_string(file.fileNo) : file.hash;
    entry["storage_path"] = file.storage;
    entry["file_size"] = std::to_string(file.size);
    entry["filter_hash"] = file.filterHash;
    entry["m1_hash"] = file.filterHash.empty() ? "" : "m1" + file.filterHash;
    entry["price"] = "300";
    list.append(entry);
  }
  Json::Value reply;
  reply["json"]["result"] = "true";
  reply["json"]["title"] = title;
  reply["json"]["pay_date"] = "2024-05-01";
  reply["json"]["list"] = list;
  return reply;
}

Json::Value TicketReply(int code, uint16_t ftpPort) {
  Json::Value reply;
  reply["json"]["result"] = code == 4 ? "true" : "false";
  reply["json"]["err_code"] = std::to_string(code);
  reply["json"]["ftp_ip"] = "127.0.0.1";
  reply["json"]["ftp_port"] = std::to_string(ftpPort);
  return reply;
}

// Both arrays are created before filling, so empty inputs still give both keys as []. FastWriter
// ends the text with a newline.
std::string RequestJson(const std::vector<std::string>& boards, const std::vector<std::string>& purchases) {
  Json::Value request;
  request["board_idx"] = Json::Value(Json::arrayValue);
  request["purchase_idx"] = Json::Value(Json::arrayValue);
  for (const std::string& board : boards) request["board_idx"].append(board);
  for (const std::string& purchase : purchases) request["purchase_idx"].append(purchase);
  return Json::FastWriter().write(request);
}

DownloaderTestEnv::DownloaderTestEnv() {
  const fs::path built = VELLICORE_PROGRAMS_DIR;
  std::error_code error;
  // Linked, so that the worker's own path is this test's: the client ends only the
  // workers of its own program folder.
  for (const char* name : {"vellicore-process", "libtessa.so"}) {
    // A hard link is tried first; if it fails, for example across file systems, the worker is
    // copied instead.
    fs::create_hard_link(built / name, ProgramFolder() / name, error);
    if (error) fs::copy_file(built / name, ProgramFolder() / name, error);
  }
  filter_.Install();
  for (const fs::path& folder : {Downloads(), Desktop(), Common()}) fs::create_directories(folder);
  chmod(Common().c_str(), 0700);
  // These point the client at the test tree; the destructor unsets them.
  setenv("VELLICORE_PROGRAM_DIR", ProgramFolder().c_str(), 1);
  setenv("VELLICORE_COMMON_APPDATA", Common().c_str(), 1);
  setenv("VELLICORE_DESKTOP_DIR", Desktop().c_str(), 1);
  platform::ConfigFile::Save(platform::ClientConfigPath(),
                             {{kWebApiHostKey, web_.Host()},
                              {kWebApiCaFileKey, WebApiStandIn::CaFile()},
                              {kStorageUserKey, kStorageUser},
                              {kStoragePasswordKey, kStoragePassword},
                              {kFilterTokenConfigKey, FilterStandInFolder::kToken},
                              {kFilterKeyConfigKey, FilterStandInFolder::kKey}});
}

DownloaderTestEnv::~DownloaderTestEnv() {
  // Workers are found by their executable path, so only this test's copies are ended, before the
  // variables are removed. VELLICORE_GRID_FOLDER is unset too, in case UseGrid set it.
  for (const pid_t pid : Workers()) platform::EndProcess(pid, 2000);
  for (const char* name : {"VELLICORE_PROGRAM_DIR", "VELLICORE_COMMON_APPDATA", "VELLICORE_DESKTOP_DIR",
                           "VELLICORE_GRID_FOLDER"}) {
    unsetenv(name);
  }
}

void DownloaderTestEnv::SeedSettings(int limit, bool autoStart) {
  _REG_SETTINGS settings;
  // Loads the stored settings first, so fields not set here keep their values when saved.
  settings.LoadSettings();
  settings.rPathBasic = Downloads().string();
  settings.strDownWebDrive = Desktop().string();
  settings.showFileCheckDlg = 0;
  settings.MultiDownloadCount = limit;
  settings.rDownAutoTrnas = autoStart ? 1 : 0;
  settings.SaveSettings();
}

bool DownloaderTestEnv::SetRoutes(const std::vector<Json::Value>& lists, const std::vector<Json::Value>& tickets,
                                  const Json::Value& login, const std::string& siftResult) {
  Json::Value routes;
  // With no login reply given, login succeeds with kUserNo; otherwise the given reply is served as
  // is.
  if (login.isNull()) {
    routes["/api/client/auth_login.php"]["json"]["result"] = "true";
    routes["/api/client/auth_login.php"]["json"]["user_no"] = std::to_string(kUserNo);
  } else {
    routes["/api/client/auth_login.php"] = login;
  }
  // List and ticket routes are arrays, answered one entry per request in order.
  routes["/api/client/download_list.php"] = Json::Value(Json::arrayValue);
  for (const Json::Value& list : lists) routes["/api/client/download_list.php"].append(list);
  routes["/api/client/download_info.php"] = Json::Value(Json::arrayValue);
  for (const Json::Value& ticket : tickets) routes["/api/client/download_info.php"].append(ticket);
  routes["/api/client/download_copysift.php"]["json"]["result"] = siftResult;
  routes["/api/client/TALQ_Log.php"]["json"]["result"] = "1";
  return web_.SetRoutes(routes);
}

void DownloaderTestEnv::UseGrid() {
  fs::create_directories(GridFolder());
  setenv("VELLICORE_GRID_FOLDER", GridFolder().c_str(), 1);
}

bool DownloaderTestEnv::PutGridFile(const std::string& storage, const std::string& bytes) {
  return WriteFile(GridFolder() / storage, bytes);
}

bool DownloaderTestEnv::PutGridScript(const std::string& storage, const std::string& script) {
  return WriteFile(GridFolder() / (storage + ".script"), script);
}

std::vector<RecordedRequest> DownloaderTestEnv::Requests(const std::string& script) const {
  std::vector<RecordedRequest> found;
  for (RecordedRequest& request : web_.Requests()) {
    // Matches the full path, so script "/download_info.php" selects
    // "/api/client/download_info.php".
    if (request.path == "/api/client" + script) found.push_back(std::move(request));
  }
  return found;
}

std::vector<pid_t> DownloaderTestEnv::Workers() const { return platform::FindProcessesByExecutable(WorkerPath()); }

DialogRun::DialogRun(std::vector<std::string> arguments, platform::PowerSwitch* power) {
  // The app and the downloader pictures must exist before the dialog is built. The finished signal
  // sets ended_, which Start, WaitForLogin and the destructor read.
  skintest::App();
  CSkinPictures::Select(SkinProgram::Downloader);
  dialog_ = std::make_unique<CVellicoreDownloaderDlg>(std::move(arguments), power);
  QObject::connect(dialog_.get(), &QDialog::finished, [this](int) { ended_ = true; });
  // Notices run their own loops inside the dialog's handlers; this timer runs there too.
  auto* catcher = new QTimer(dialog_.get());
  QObject::connect(catcher, &QTimer::timeout, [this] { CatchNotices(); });
  catcher->start(10);
}

DialogRun::~DialogRun() {
  // Shutdown is asked for only while the dialog still runs; a finished dialog is just destroyed.
  if (dialog_ && !ended_) dialog_->ShutdownDownloader();
  dialog_.reset();
}

void DialogRun::CatchNotices() {
  QWidget* modal = QApplication::activeModalWidget();
  // onModal sees only modals other than notices and error pop-ups; the loop below closes those.
  if (modal && onModal && !dynamic_cast<CNoticeDlg*>(modal) && !dynamic_cast<TALQErrDlg*>(modal)) {
    // The handler is copied because calling it may reassign onModal, which would destroy the
    // function that is running.
    const auto handler = onModal;  // it may replace itself
    handler(modal);
  }
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->isVisible()) continue;
    if (auto* notice = dynamic_cast<CNoticeDlg*>(widget)) {
      notices_.push_back(notice->MessageLabel().Text());
      notice->done(kDialogOk);
    } else if (auto* blocked = dynamic_cast<TALQErrDlg*>(widget)) {
      // Error pop-ups have no message text, so they are recorded by kind, for example "<TALQErrDlg
      // 2>".
      notices_.push_back(QStringLiteral("<TALQErrDlg %1>").arg(blocked->SkinKind()));
      blocked->done(kDialogOk);
    }
  }
}

bool DialogRun::Start() {
  dialog_->show();
  // One event pass lets the start-up run; if it closes the dialog, ended_ is already set.
  QApplication::processEvents();
  return !ended_;
}

bool DialogRun::WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  // Each pass handles events for at most 10 ms, then runs onPass.
  while (!done() && timer.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (onPass) onPass();
  }
  // Checked again after the loop, so a condition met on the last pass still counts as success.
  return done();
}

bool DialogRun::WaitForLogin(int ms) {
  // Stops early if the dialog ends, and reports false when it ended even if the user is logged in.
  return WaitFor([this] { return ended_ || dialog_->User().loggedIn == 1; }, ms) && !ended_;
}

::testing::AssertionResult DialogRun::StartWithRequest(const std::string& request, size_t rows) {
  if (!Start()) return ::testing::AssertionFailure() << "the dialog ended at its start";
  if (!WaitForLogin()) return ::testing::AssertionFailure() << "no login";
  SendRequest(request);
  // Waits up to 15000 ms for at least `rows` rows; on failure the message reads like "2 rows, not
  // 3".
  if (!WaitFor([&] { return Statuses().size() >= rows; }, 15000)) {
    return ::testing::AssertionFailure() << Statuses().size() << " rows, not " << rows;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult DialogRun::Click(const char* name) {
  CSkinButton* button = dialog_->FindSkinButton(QString::fromLatin1(name));
  if (!button) return ::testing::AssertionFailure() << "no button " << name;
  // The button must become visible and enabled within 5000 ms; the click lands at its centre.
  if (!WaitFor([button] { return button->isVisible() && button->isEnabled(); }, 5000)) {
    return ::testing::AssertionFailure() << name << " is not shown and enabled";
  }
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
  return ::testing::AssertionSuccess();
}

void DialogRun::SendRequest(const std::string& text) {
  // Sent with tag 1 and the text's bytes. The data lives on this frame's stack and is valid only
  // during the call.
  const platform::CopyData data{1, platform::AsBytes(text)};
  platform::SendMessage(dialog_->Window(), platform::kMessageCopyData, 0, reinterpret_cast<intptr_t>(&data));
}

bool DialogRun::SawNotice(const QString& part) const {
  for (const QString& notice : notices_) {
    if (notice.contains(part)) return true;
  }
  return false;
}

std::vector<int32_t> DialogRun::Statuses() {
  std::vector<int32_t> statuses;
  CDownItemManager& items = dialog_->Items();
  // Statuses are collected in row order, one per row.
  for (int row = 0; row < items.RowCount(); ++row) statuses.push_back(items.Item(row)->status);
  return statuses;
}

// Idle needs both a zero transfer flag and no running jobs in the manager.
bool DialogRun::RunIdle() { return dialog_->TransferFlag() == 0 && dialog_->Manager().RunningCount() == 0; }

}  // namespace downloader_test
