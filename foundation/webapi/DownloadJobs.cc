/*
 * Runs the download client's two web-API jobs. Each builds a query path, fetches the JSON reply
 * and copies its fields into the caller's block. The failure values stay in place when the fetch
 * fails or the reply's result is not successful.
 */
#include "foundation/webapi/DownloadJobs.h"

#include "foundation/webapi/WebApiPath.h"
#include "foundation/webapi/WebReply.h"
#include "platform/TickCount.h"

using namespace std::string_literals;

namespace {

std::u16string AsciiUpper(std::u16string text) {
  for (char16_t& c : text) {
    // Only the letters a to z change and every other character stays as it is: "ab12ef" gives
    // "AB12EF".
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return text;
}

}  // namespace

void DownloadList(const WebJobContext& context, _DOWNLOAD_LIST_INFO& block) {
  // Failure is set first, so every early return leaves LIST_FAILED and no entries.
  block.result = LIST_FAILED;
  block.entries.clear();
  const std::string path = WebApiQueryPath(
      "/download_list.php", {{"board_no", block.board_no}, {"purchase_idx", block.purchase_idx}},
      platform::TickCount());
  Json::Value root;
  if (!FetchWebReply(context.settings, context.cancel, path, {}, root) || !ReplySucceeded(root)) return;

  // This is set before the loop, so a successful reply with an empty list still gives
  // DOWNLOAD_LIST_OK.
  block.result = DOWNLOAD_LIST_OK;
  block.title = ReplyWide(root, "title");
  block.pay_date = ReplyWide(root, "pay_date");
  // These are parsed once, and every entry carries the block's own numbers rather than values
  // taken from the reply.
  const int64_t boardNo = LeadingInt64(block.board_no);
  const int64_t purchaseIdx = LeadingInt64(block.purchase_idx);
  for (const Json::Value& entry : ReplyList(root, "list")) {
    if (!entry.isObject()) continue;
    _DOWNLOAD_LIST_ITEM item;
    item.board_no = boardNo;
    item.purchase_idx = purchaseIdx;
    item.file_no = LeadingInt64(ReplyWide(entry, "file_no"));
    item.file_name = ReplyWide(entry, "file_name");
    item.file_path = ReplyWide(entry, "file_path");
    if (item.file_path.empty()) item.file_path = u"/"s;
    item.file_hash = ReplyWide(entry, "file_hash");
    // The storage keeps each file under one flat name.
    item.storage_path = ReplyWide(entry, "storage_path");
    // For example, "a/b/c.bin" becomes "abc.bin".
    std::erase(item.storage_path, u'/');
    item.file_size = LeadingInt64(ReplyWide(entry, "file_size"));
    item.filter_hash = AsciiUpper(ReplyWide(entry, "filter_hash"));
    item.m10_hash = ReplyWide(entry, "m10_hash");
    item.m1_hash = AsciiUpper(ReplyWide(entry, "m1_hash"));
    item.uploader_id = ReplyWide(entry, "uploader_id");
    item.video_right_id = ReplyWide(entry, "video_right_id");
    item.video_title = ReplyWide(entry, "video_title");
    item.filtering_key = ReplyWide(entry, "filtering_key");
    item.price = ReplyWide(entry, "price");
    block.entries.push_back(std::move(item));
  }
}

void DownloadInfo(const WebJobContext& context, _DOWNLOAD_SERVER_INFO& block) {
  // This is reset first, so a failed fetch answers with 0.
  block.err_code = 0;
  const std::string path = WebApiQueryPath(
      "/download_info.php", {{"board_no", block.board_no}, {"file_no", block.file_no}, {"key", block.key}},
      platform::TickCount());
  Json::Value root;
  if (FetchWebReply(context.settings, context.cancel, path, {}, root)) {
    // This runs only after a successful fetch; ReadStorageTarget sets the error code and the
    // storage target from the reply.
    ReadStorageTarget(root, block.err_code, block.ftp_ip, block.ftp_port);
  }
}
