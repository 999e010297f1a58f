// What the download client's tests share: a private tree per test (program folder
// with the real worker and the grid and filter stand-ins, the shared data folder,
// desktop, downloads, settings and the clients' configuration), the web-API
// stand-in with the routes of a download, the dialog run inside the test on Qt's
// offscreen platform with its notices caught and closed, and file helpers.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/types.h>

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "downloader/DownloaderDlg.h"
#include "tests/fixtures/PatternBytes.h"
#include "tests/fixtures/TestFiles.h"
#include "tests/fixtures/WebApiStandIn.h"
#include "tests/foundation/filter/FilterStandInFolder.h"

namespace downloader_test {

namespace fs = std::filesystem;

inline constexpr int64_t kKiB = 1 << 10;
inline constexpr int64_t kMiB = 1 << 20;
inline constexpr char kStorageUser[] = "anonymous";
inline constexpr char kStoragePassword[] = "Pw-16characters!";
inline constexpr char kUserId[] = "kim lee";  // a login id with a space
inline constexpr char kPassword[] = "secret-pw";
inline constexpr int64_t kUserNo = 4242;

using test_files::FileHolds;
using test_files::ReadFile;
using test_files::SizeOf;
using test_files::WriteFile;

// One file of a download list reply.
struct ListedFile {
  ListedFile(int64_t no, std::string fileName, int64_t bytes, std::string remote)
      : fileNo(no), name(std::move(fileName)), size(bytes), storage(std::move(remote)) {}
  int64_t fileNo = 0;
  std::string name;
  int64_t size = 0;
  std::string storage;       // the remote name
  std::string path = "/";    // file_path
  std::string hash;          // file_hash; empty: "h<fileNo>"
  std::string filterHash;    // empty: not filtered
};

Json::Value ListReply(const std::vector<ListedFile>& files, const std::string& title = "board");
// A ticket reply: code 4 (go) names the storage server.
Json::Value TicketReply(int code, uint16_t ftpPort = 21);
// {"board_idx":[...],"purchase_idx":[...]}
std::string RequestJson(const std::vector<std::string>& boards, const std::vector<std::string>& purchases);

class DownloaderTestEnv {
 public:
  DownloaderTestEnv();
  ~DownloaderTestEnv();
  DownloaderTestEnv(const DownloaderTestEnv&) = delete;
  DownloaderTestEnv& operator=(const DownloaderTestEnv&) = delete;

  fs::path Root() const { return filter_.Root(); }
  fs::path ProgramFolder() const { return filter_.ProgramFolder(); }
  fs::path Downloads() const { return Root() / "downloads"; }
  fs::path Desktop() const { return Root() / "desktop"; }
  fs::path Common() const { return Root() / "common"; }
  fs::path GridFolder() const { return Root() / "grid"; }
  fs::path RequestFile() const { return Common() / "vellicore_Download_List_From_Service"; }
  std::string WorkerPath() const { return (ProgramFolder() / "vellicore-process").string(); }

  FilterStandInFolder& Filter() { return filter_; }
  WebApiStandIn& Web() { return web_; }

  // The settings a user of the client would have: the downloads folder, no folder
  // question, `limit` files at once, automatic start when `autoStart`.
  void SeedSettings(int limit, bool autoStart = false);
  // Login, lists (one reply per list request, in order), tickets (the same), and the
  // filter reports answered with `siftResult`.
  bool SetRoutes(const std::vector<Json::Value>& lists, const std::vector<Json::Value>& tickets,
                 const Json::Value& login = Json::Value(), const std::string& siftResult = "1");
  // Serves files through the grid stand-in from GridFolder() (no FTP needed).
  void UseGrid();
  bool PutGridFile(const std::string& storage, const std::string& bytes);
  bool PutGridScript(const std::string& storage, const std::string& script);
  // The requests the web stand-in received for `script` ("/download_info.php" ...).
  std::vector<RecordedRequest> Requests(const std::string& script) const;
  // Worker processes of this test now running.
  std::vector<pid_t> Workers() const;

 private:
  FilterStandInFolder filter_;
  WebApiStandIn web_;
};

// The dialog, run inside the test as the program runs it, with its notices caught:
// each notice or blocking pop-up is recorded and closed as soon as it shows.
class DialogRun {
 public:
  explicit DialogRun(std::vector<std::string> arguments = {"download", kUserId, kPassword, "request"},
                     platform::PowerSwitch* power = nullptr);
  ~DialogRun();

  CVellicoreDownloaderDlg& Dialog() { return *dialog_; }
  // Shows the dialog (its start-up runs); false when it ended during the start-up.
  bool Start();
  bool Ended() const { return ended_; }
  // Handles events until `done` holds or `ms` pass; each pass also runs `onPass`.
  bool WaitFor(const std::function<bool()>& done, int ms);
  bool WaitForLogin(int ms = 15000);
  // Starts, logs in, hands `request` over by WM_COPYDATA and waits for `rows` rows.
  ::testing::AssertionResult StartWithRequest(const std::string& request, size_t rows);
  // Clicks a skin button as the user does (it must be shown and enabled).
  ::testing::AssertionResult Click(const char* name);
  // Sends a request text by WM_COPYDATA, as another program would.
  void SendRequest(const std::string& text);

  const std::vector<QString>& Notices() const { return notices_; }
  bool SawNotice(const QString& part) const;
  std::vector<int32_t> Statuses();
  // True when every row is done one way or another (none waiting, picked or running).
  bool RunIdle();
  // Called on every pass of WaitFor (the tests sample what they watch there).
  std::function<void()> onPass;
  // Answers any other modal dialog the dialog runs (the settings, the chooser): called
  // with it while it shows.
  std::function<void(QWidget* modal)> onModal;

 private:
  void CatchNotices();

  std::unique_ptr<CVellicoreDownloaderDlg> dialog_;
  std::vector<QString> notices_;
  bool ended_ = false;
};

}  // namespace downloader_test
