// The upload dialog's intake: board numbers by WM_COPYDATA or the request file, the
// board's file list from the web API, and the rows it adds.
#include <QFileIconProvider>
#include <QFileInfo>

#include "foundation/SystemHelpers.h"
#include "foundation/webapi/WebController.h"
#include "platform/Utf.h"
#include "uploader/UploadRequest.h"
#include "uploader/UploadTexts.h"
#include "uploader/VellicoreUploaderDlg.h"

namespace {

std::u16string KeyOf(const _UPLOAD_LIST_ITEM& entry) {
  return entry.file_hash + u"_" + platform::Utf8ToUtf16(std::to_string(entry.file_size));
}

QString Qt16(const std::u16string& text) { return QString::fromStdU16String(text); }

}  // namespace

void CVellicoreUploaderDlg::SetUpList() {
  list_.InsertColumn(0, QStringLiteral("상태"), Qt::AlignHCenter, 70);
  list_.InsertColumn(1, QStringLiteral("파일이름"), Qt::AlignLeft, 271);
  list_.InsertColumn(2, QStringLiteral("용량"), Qt::AlignHCenter, 120);
  list_.InsertColumn(3, QStringLiteral("전송상태"), Qt::AlignHCenter, 155);
  list_.SetHitColumnCount(4);
  list_.SetFileNameReader(
      [](const void* record) { return Qt16(static_cast<const _UPLOAD_ITEM*>(record)->file_name); });
}

void CVellicoreUploaderDlg::OnCopyData(const platform::Message& message) {
  const auto* data = reinterpret_cast<const platform::CopyData*>(message.lParam);
  if (data && !exiting_) AcceptUploadList(RequestTextOf(data->bytes));
}

void CVellicoreUploaderDlg::PollUploadListFile() {
  // The launcher makes the folder (and refuses one of another owner): nothing is made here.
  const RequestFileRead read = TakeRequestFile(UploadRequestFilePath());
  if (read.state == RequestFileState::kTaken) {
    AcceptUploadList(RequestTextOf(std::as_bytes(std::span<const char>(read.bytes.data(), read.bytes.size()))));
  }
}

void CVellicoreUploaderDlg::AcceptUploadList(const std::string& text) {
  if (text.empty()) return;
  const std::optional<std::u16string> board = BoardNumberOf(text);
  if (!board) return;  // too long to be a board number: nothing is asked for
  // Up front once, without staying on top.
  show();
  showNormal();
  raise();
  activateWindow();
  PostUploadListJob(*board);
}

void CVellicoreUploaderDlg::PostUploadListJob(const std::u16string& boardNo) {
  auto block = std::make_unique<_UPLOAD_LIST_INFO>();
  block->board_no = boardNo;
  if (webController_) webController_->AddJob(JOB_UPLOAD_LIST, std::move(block));
}

intptr_t CVellicoreUploaderDlg::OnUploadListResult(const _UPLOAD_LIST_INFO& block) {
  if (block.result != UPLOAD_LIST_OK) {
    env_.popups->MessageBox(this, UploadResultText(block.result));
    return 1;
  }
  AddUploadItems(block);
  // Not while a stopped run still winds down: its files would start again.
  if (settings_.rUpAutoTrans == 1 && !running_ && !stopping_) StartNextUpload();
  return 0;
}

void CVellicoreUploaderDlg::AddUploadItems(const _UPLOAD_LIST_INFO& block) {
  for (const _UPLOAD_LIST_ITEM& entry : block.entries) {
    const std::u16string key = KeyOf(entry);
    if (items_.ContainsKey(key)) continue;
    auto record = std::make_unique<_UPLOAD_ITEM>();
    record->board_no = entry.board_no;
    record->file_no = entry.file_no;
    record->file_size = entry.file_size;
    record->file_name = entry.file_name;
    record->file_path = entry.file_path;
    record->key = key;
    record->category = entry.category;
    // A path that is not absolute names no file of the user's: never opened or filtered.
    if (record->file_path.empty() || record->file_path.front() != u'/') record->status = STATE_FAIL;
    AddItemRow(std::move(record));
  }
}

void CVellicoreUploaderDlg::AddItemRow(std::unique_ptr<_UPLOAD_ITEM> record) {
  const QIcon icon = QFileIconProvider().icon(QFileInfo(Qt16(record->file_path)));
  _UPLOAD_ITEM& added = *record;
  const int row = items_.AppendRow(std::move(record), icon);
  list_.SetItemText(row, 1, Qt16(added.file_name));
  list_.SetItemText(row, 2, Qt16(FormatShellByteSize(0) + u"/" + FormatShellByteSize(added.file_size)));
  list_.SetItemText(row, 3, QStringLiteral("0"));
  {
    std::lock_guard<std::mutex> guard(items_.Lock());
    items_.Figures().totalBytes += added.file_size;
  }
  if (!running_) UpdatePercent();
  UpdateFigures(false, false);
}
