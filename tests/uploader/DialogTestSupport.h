// What the upload dialog's tests share: the dialog on Qt's offscreen platform with its
// real peers (the web-API stand-in over HTTPS, a copy of the content-filter stand-in
// with its rules, the clients' configuration), pop-ups that a test answers instead of
// a person, boards of local files, and bounded waits.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/RegistryEx.h"
#include "platform/messages/Window.h"
#include "platform/storage/ConfigFile.h"
#include "skin/SkinButton.h"
#include "skin/SkinPictures.h"
#include "tests/fixtures/PatternBytes.h"
#include "tests/fixtures/WebApiStandIn.h"
#include "tests/foundation/filter/FilterStandInFolder.h"
#include "tests/skin/SkinTestSupport.h"
#include "uploader/VellicoreUploaderDlg.h"

namespace dialog_test {

namespace fs = std::filesystem;

// Pop-ups answered at once; what they were asked to show is kept.
class TestPopups : public UploaderPopups {
 public:
  // One record per pop-up call. The kinds fill different fields: a "box" fills only text, and a
  // "blocked" record keeps its skin kind as decimal text in `text` with sizeKind left at 0. Any
  // field a kind does not carry keeps its default.
  struct Shown {
    std::string kind;  // "box", "notice" or "blocked"
    QString text;
    int sizeKind = 0;
    int autoCloseMs = 0;
    bool withCancel = false;
  };

  void MessageBox(QWidget*, const QString& text) override { Record({"box", text}); }
  // The dialog receives noticeAnswer as the notice's result, so a test that needs an answer other
  // than kDialogOk sets noticeAnswer before the notice appears.
  int Notice(QWidget*, const QString& text, int sizeKind, int autoCloseMs, bool withCancel) override {
    Record({"notice", text, sizeKind, autoCloseMs, withCancel});
    return noticeAnswer;
  }
  // A blocked notice has no text of its own, so the skin kind goes into `text` as a number string.
  // For example, skinKind 3 is recorded as "3", and Texts("blocked") then returns {"3"}.
  void BlockedNotice(QWidget*, int autoCloseMs, int skinKind) override {
    Record({"blocked", QString::number(skinKind), 0, autoCloseMs});
  }

  int noticeAnswer = kDialogOk;
  // Called after the record is appended, so `shown` already holds the current pop-up when the hook
  // runs. This lets a test act at the moment a pop-up appears.
  std::function<void(const Shown&)> onShow;
  std::vector<Shown> shown;

  // Returns the texts of one kind in the order they were shown. If no pop-up of that kind was
  // shown, the vector is empty.
  std::vector<QString> Texts(const std::string& kind) const {
    std::vector<QString> texts;
    for (const Shown& s : shown)
      if (s.kind == kind) texts.push_back(s.text);
    return texts;
  }

 private:
  void Record(const Shown& s) {
    shown.push_back(s);
    if (onShow) onShow(s);
  }
};

// Counts PowerOff calls and always reports success. Open hands this switch to the dialog unless a
// test has set power_.
class CountingPowerSwitch : public platform::PowerSwitch {
 public:
  bool PowerOff(std::string*) override {
    ++calls;
    return true;
  }
  int calls = 0;
};

// One file of a board: its entry in the list reply and its local copy.
struct BoardFile {
  // Category and hash default to empty. Board replaces an empty hash with one built from the name.
  BoardFile(std::string name, int64_t size, std::string category = {}, std::string hash = {})
      : name(std::move(name)), size(size), category(std::move(category)), hash(std::move(hash)) {}
  std::string name;
  int64_t size = 0;
  std::string category;
  std::string hash;  // default: from the name
};

// Returns what skintest::WaitFor returns, with 20 seconds as the default bound.
inline bool Wait(const std::function<bool()>& done, int ms = 20000) { return skintest::WaitFor(done, ms); }

class UploaderDialogTest : public ::testing::Test, protected skintest::WithApp {
 protected:
  // Open passes kUser and kPassword as the dialog's command-line arguments by default. kPassword
  // holds a space and an ampersand. WriteConfig stores kStoragePassword in the clients'
  // configuration.
  static constexpr char kUser[] = "kim one";
  static constexpr char kPassword[] = "pw secret&1";
  static constexpr char kStoragePassword[] = "storage-pw-16chr";

  void SetUp() override {
    CSkinPictures::Select(SkinProgram::Uploader);
    ASSERT_TRUE(web_.Running()) << web_.Error();
    ASSERT_TRUE(filter_.Install());
    setenv("VELLICORE_PROGRAM_DIR", filter_.ProgramFolder().c_str(), 1);
    setenv("VELLICORE_COMMON_APPDATA", CommonFolder().c_str(), 1);
    fs::create_directories(CommonFolder());
    fs::create_directories(Files());
    ASSERT_TRUE(WriteConfig(web_.Host()));
    // Short intervals let the dialog's timers fire many times within one bounded Wait.
    timings_.pollMs = 100;
    timings_.enableStopMs = 100;
    timings_.enableButtonsMs = 300;
    timings_.exitMs = 100;
    timings_.noticeMs = 5000;
    timings_.infoRetryMs = 200;
    // The default routes are an empty board and a storage target on port 21 with err_code 4. A
    // test replaces them with its own SetRoutes call before Open.
    SetRoutes(Board({}), InfoGo(21));
  }

  void TearDown() override {
    // The dialog is destroyed before the environment variables are removed, so it never runs
    // without them.
    dialog_.reset();
    unsetenv("VELLICORE_PROGRAM_DIR");
    unsetenv("VELLICORE_COMMON_APPDATA");
  }

  // Takes the host as a parameter, so a test can rewrite the configuration to point at another
  // host. Returns whether ConfigFile::Save succeeded.
  bool WriteConfig(const std::string& host) {
    return platform::ConfigFile::Save(platform::ClientConfigPath(),
                                      {{kWebApiHostKey, host},
                                       {kWebApiCaFileKey, WebApiStandIn::CaFile()},
                                       {kFilterTokenConfigKey, FilterStandInFolder::kToken},
                                       {kFilterKeyConfigKey, FilterStandInFolder::kKey},
                                       {kStorageUserKey, "vellouser"},
                                       {kStoragePasswordKey, kStoragePassword}});
  }

  // rUpAutoTrans as a start finds it.
  static void SetAutoTransfer(bool on) {
    // Loads the stored settings, changes only the auto-transfer flag and saves them back, so every
    // other field keeps its stored value.
    _REG_SETTINGS settings;
    settings.LoadSettings();
    settings.rUpAutoTrans = on ? 1 : 0;
    settings.SaveSettings();
  }

  std::string CommonFolder() const { return filter_.Root() + "/common"; }
  fs::path Files() const { return fs::path(filter_.Root()) / "files"; }
  fs::path FileOf(const BoardFile& file) const { return Files() / file.name; }

  // The list reply of a board of `files`, writing their local copies.
  Json::Value Board(const std::vector<BoardFile>& files, bool writeLocal = true) {
    Json::Value reply;
    reply["result"] = "true";
    reply["title"] = "board";
    reply["list"] = Json::Value(Json::arrayValue);
    // The number is pre-incremented, so the first file gets "101" and the second gets "102".
    int64_t number = 100;
    for (const BoardFile& file : files) {
      Json::Value entry;
      entry["file_no"] = std::to_string(++number);
      entry["file_name"] = file.name;
      entry["file_path"] = FileOf(file).string();
      // An empty hash becomes "h" followed by std::hash of the name. That value is fixed within
      // one run, so equal names give equal hashes.
      entry["file_hash"] = file.hash.empty() ? "h" + std::to_string(std::hash<std::string>()(file.name)) : file.hash;
      entry["category"] = file.category;
      entry["file_size"] = std::to_string(file.size);
      reply["list"].append(entry);
      // Each local copy holds PatternBytes seeded with its own size. With writeLocal false, no
      // local file is written, so the list can name files that are absent.
      if (writeLocal) std::ofstream(FileOf(file), std::ios::binary) << PatternBytes(file.size, file.size);
    }
    // The reply is wrapped under "json", the shape every route given to SetRoutes uses.
    Json::Value route;
    route["json"] = reply;
    return route;
  }

  static Json::Value InfoGo(int port, int errCode = 4) {
    Json::Value route;
    route["json"]["result"] = "true";
    route["json"]["err_code"] = std::to_string(errCode);
    route["json"]["ftp_ip"] = "127.0.0.1";
    route["json"]["ftp_port"] = std::to_string(port);
    return route;
  }

  static Json::Value ParseJson(const char* text) {
    Json::Value value;
    // The parse result is ignored, so malformed text yields a null Json::Value.
    Json::Reader().parse(text, value);
    return value;
  }

  // The routes of one test: login, the board's list, the storage target, the stored-copy
  // check (stored unless given), the end report and the filter's report and log.
  void SetRoutes(const Json::Value& list, const Json::Value& info,
                 const Json::Value& stored = ParseJson(R"({"json": {"filestate": "RUN"}})"),
                 const Json::Value& copysift = ParseJson(R"({"json": {"result": "1"}})")) {
    Json::Value routes;
    routes["/api/client/auth_login.php"] = ParseJson(R"({"json": {"result": "true", "user_no": "7"}})");
    routes["/api/client/upload_list.php"] = list;
    routes["/api/client/upload_info.php"] = info;
    // By default the stored-copy check answers filestate "RUN", and the copysift report answers
    // result "1".
    routes["/api/client/nimbrel_api_upload.php"] = stored;
    routes["/api/client/upload_end.php"] = ParseJson(R"({"json": {"result": "true"}})");
    routes["/api/client/upload_copysift.php"] = copysift;
    routes["/api/client/TALQ_Log.php"] = ParseJson(R"({"json": {"result": "true"}})");
    // A failed fatal assertion here returns only from SetRoutes, so a caller that must stop has to
    // check HasFatalFailure().
    ASSERT_TRUE(web_.SetRoutes(routes));
  }

  // The requests to one script, in order.
  std::vector<RecordedRequest> RequestsTo(const std::string& script) const {
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& r : web_.Requests())
      if (r.path == "/api/client/" + script) found.push_back(r);
    return found;
  }

  // Opens the dialog as the Updater starts the program and waits for its login.
  CVellicoreUploaderDlg& Open(std::vector<std::string> arguments = {"upload", kUser, kPassword, "/request"}) {
    // The environment borrows popups_ and a power switch from the fixture. These members are
    // declared before dialog_, so they outlive it.
    UploaderEnvironment environment;
    environment.arguments = std::move(arguments);
    environment.popups = &popups_;
    environment.power = power_ ? power_ : &countingPower_;
    environment.timings = timings_;
    // The old dialog is destroyed first, so two dialogs never exist at once.
    dialog_.reset();
    // The login count is taken before the new dialog exists, so LoggedIn counts only the login of
    // this dialog.
    loginsBefore_ = RequestsTo("auth_login.php").size();
    dialog_ = std::make_unique<CVellicoreUploaderDlg>(std::move(environment));
    dialog_->show();
    return *dialog_;
  }

  bool LoggedIn() {
    return Wait([&] {
      // The login must be exactly one more than the count taken at Open. A second login breaks the
      // equality, so the wait runs to its timeout. The poll timer must also be running.
      return RequestsTo("auth_login.php").size() == loginsBefore_ + 1 && dialog_->HasTimer(TIMER_POLL_REQUEST_FILE);
    });
  }

  // Hands a board number over as another program does.
  void SendBoard(const std::string& text) {
    // The data is passed by address, so it must stay alive while the message handler reads it.
    platform::CopyData data;
    data.dwData = 1;
    data.bytes = platform::AsBytes(text);
    platform::SendMessage(dialog_->Window(), platform::kMessageCopyData, 0, reinterpret_cast<intptr_t>(&data));
  }

  int32_t StatusOf(int row) {
    const _UPLOAD_ITEM* record = dialog_->Items().RecordAt(row);
    // Returns -1 for a row that has no record.
    return record ? record->status : -1;
  }
  std::vector<int32_t> Statuses() {
    std::vector<int32_t> statuses;
    for (int row = 0; row < dialog_->Items().RowCount(); ++row) statuses.push_back(StatusOf(row));
    return statuses;
  }
  bool ButtonEnabled(const char* name) {
    const CSkinButton* button = dialog_->FindSkinButton(QString::fromLatin1(name));
    // A hidden button counts as not enabled, and so does a name that matches no button.
    return button && button->isVisible() && button->isEnabled();
  }

  FilterStandInFolder filter_;
  WebApiStandIn web_;
  TestPopups popups_;
  CountingPowerSwitch countingPower_;
  // When power_ is null, Open uses countingPower_ instead.
  platform::PowerSwitch* power_ = nullptr;
  UploaderTimings timings_;
  std::unique_ptr<CVellicoreUploaderDlg> dialog_;
  size_t loginsBefore_ = 0;
};

}  // namespace dialog_test
