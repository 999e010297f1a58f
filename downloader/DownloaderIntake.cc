// How download requests reach the dialog and become rows: the request file, the
// same text by WM_COPYDATA, the web API's list of each board and purchase.
#include "downloader/DownloadMessages.h"
#include "downloader/DownloadPaths.h"
#include "downloader/DownloadRequest.h"
#include "downloader/DownloadRequestFile.h"
#include "downloader/DownloadSystemHelpers.h"
#include "downloader/DownloadTexts.h"
#include "downloader/DownloaderDlg.h"
#include "downloader/MultiDownloadChecker.h"
#include "foundation/SystemHelpers.h"
#include "foundation/webapi/WebController.h"
#include "foundation/webapi/WebReply.h"
#include "platform/Utf.h"
#include "platform/messages/Window.h"
#include "skin/Label.h"

namespace {

// The largest hello the dialog reads (in the units its length is counted in).
constexpr size_t kMaxHelloLength = 260;
// Added to the hello's byte count before it is compared with kMaxHelloLength, so 256 bytes (256 +
// 5 = 261) is refused.
constexpr size_t kCopyDataLengthSlack = 5;

}  // namespace

intptr_t CVellicoreDownloaderDlg::OnCopyData(const platform::Message& message) {
  const auto* data = reinterpret_cast<const platform::CopyData*>(message.lParam);
  if (!data) return 0;
  if (data->dwData == kCopyDataWorkerHello) {
    // Too long: returns 1 without a reply and without parsing.
    if (data->bytes.size() + kCopyDataLengthSlack > kMaxHelloLength) return 1;
    const auto hello = ParseWorkerHello(data->bytes);
    platform::ReplyMessage(1);
    // The sender is the kernel's word, never the hello's.
    if (hello && !closing_) manager_.OnWorkerHello(*hello, message.sender.pid);
    return 0;
  }
  // Any other dwData is taken as request text, the same as the request file's content.
  OnDownloadRequest(std::string_view(reinterpret_cast<const char*>(data->bytes.data()), data->bytes.size()));
  return 0;
}

void CVellicoreDownloaderDlg::PollDownloadListFile() {
  const std::string path = DownloadRequestFilePath();
  const std::optional<std::string> text = ReadDownloadRequestFile(path);
  // No file, or one left there for later: an empty file is read again next time.
  if (!text || text->empty()) return;
  OnDownloadRequest(*text);
  // The file is consumed only after its request was handled.
  ConsumeDownloadRequestFile(path);
}

void CVellicoreDownloaderDlg::OnDownloadRequest(std::string_view bytes) {
  if (closing_) return;
  std::vector<DownloadRequestPair> pairs;
  const RequestParse parse = ParseDownloadRequest(bytes, pairs);
  // An empty request changes nothing; any other result brings the window to the front, and only a
  // good parse posts one list job per board and purchase pair.
  if (parse == RequestParse::kEmpty) return;
  showNormal();
  raise();
  activateWindow();
  if (parse != RequestParse::kGood) return;
  for (const DownloadRequestPair& pair : pairs) PostDownloadListJob(pair.board, pair.purchase);
}

void CVellicoreDownloaderDlg::PostDownloadListJob(const std::u16string& board, const std::u16string& purchase) {
  if (!controller_) return;
  auto block = std::make_unique<_DOWNLOAD_LIST_INFO>();
  block->board_no = board;
  block->purchase_idx = purchase;
  controller_->AddJob(JOB_DOWNLOAD_LIST, std::move(block));
}

intptr_t CVellicoreDownloaderDlg::OnDownloadListResult(const _DOWNLOAD_LIST_INFO& block) {
  // Copied before the reply.
  const _DOWNLOAD_LIST_INFO list = block;  // the controller frees the block once released
  platform::ReplyMessage(1);
  if (closing_) return 1;
  if (list.result != DOWNLOAD_LIST_OK) {
    ShowNotice(ListRefusedText(list.result), 1, 0);
    return 1;
  }
  AddDownloadItems(list);
  // With automatic transfer set to 1 and no transfer going, the new rows start as if the download
  // button were clicked.
  if (settings_.rDownAutoTrnas == 1 && transferring_ == 0) OnSkinButtonClicked(QStringLiteral("BTN_DOWNLOAD"));
  return 0;
}

void CVellicoreDownloaderDlg::AddDownloadItems(const _DOWNLOAD_LIST_INFO& list) {
  std::string folder = settings_.rPathBasic;
  // The folder is asked for when no basic path is saved, when showFileCheckDlg is 1, or when
  // strDownWebDrive is empty.
  if (folder.empty() || settings_.showFileCheckDlg == 1 || settings_.strDownWebDrive.empty()) {
    folder = ChooseDownloadFolder();
  }
  const std::u16string wideFolder = platform::Utf8ToUtf16(folder);
  for (const _DOWNLOAD_LIST_ITEM& entry : list.entries) {
    // Same hash and size give the same key; a row already holding it is skipped, so a repeated
    // list adds nothing.
    const std::u16string key = MakeDuplicateKey(entry.file_hash, entry.file_size);
    if (items_.IsDuplicateKey(key)) continue;
    LocalTarget target;
    // A name that would land outside the folder is no file of this list.
    if (!BuildLocalTarget(folder, entry.file_path, entry.file_name, target)) continue;
    auto* item = new _DOWN_ITEM_INFO();
    item->board_no = entry.board_no;
    item->file_no = entry.file_no;
    item->purchase_idx = entry.purchase_idx;
    item->file_size = entry.file_size;
    item->file_name = entry.file_name;
    item->file_hash = entry.file_hash;
    item->storage_path = entry.storage_path;
    item->filter_hash = entry.filter_hash;
    item->m10_hash = entry.m10_hash;
    item->m1_hash = entry.m1_hash;
    item->uploader_id = entry.uploader_id;
    item->video_right_id = entry.video_right_id;
    item->video_title = entry.video_title;
    item->filtering_key = entry.filtering_key;
    item->price = LeadingInt32(platform::Utf16ToUtf8(entry.price));
    item->title = list.title;
    item->pay_date = list.pay_date;
    item->download_folder = wideFolder;
    item->relative_folder = target.relativeFolder;
    item->local_path = platform::Utf8ToUtf16(target.path);
    item->key = key;
    InsertItemRow(item);
  }
  // During a run the checker is unpaused and woken, so new rows start without a click.
  if (transferring_ == 1 && checker_) {
    checker_->SetPaused(false);
    checker_->Wake();
  }
}

std::string CVellicoreDownloaderDlg::ChooseDownloadFolder() {
  std::string folder = settings_.rPathBasic;
  // No folder saved yet: the default folder is created and saved with the desktop folder, then the
  // settings are read back.
  if (folder.empty() || settings_.strDownWebDrive.empty()) {
    folder = DefaultDownloadFolder();
    CreateDirectoryTree(folder);
    settings_.rPathBasic = folder;
    settings_.strDownWebDrive = GetDesktopFolder();
    settings_.SaveSettings();
    settings_.LoadSettings();
  }
  // Without a chooser, or when the choice is cancelled or empty, the folder from the settings is
  // kept.
  const FolderChoice choice = folderChooser_ ? folderChooser_(this) : FolderChoice{};
  if (choice.chosen && !choice.folder.empty()) {
    folder = choice.folder;
    settings_.rPathBasic = folder;
    settings_.strDownWebDrive = choice.placeKey;
    settings_.SaveSettings();
    settings_.LoadSettings();
    LabelAt(1014).SetText(QStringLiteral(" ") + QString::fromStdString(folder));
  }
  return folder;
}
