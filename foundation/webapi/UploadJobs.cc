/*
 * Runs the upload client's three web-API jobs. Each builds a query path from the block's numbers
 * and the tick count and sends it with an empty body. The list and info jobs parse the reply
 * through the WebReply helpers and fill the block's out fields. The end report sends its request
 * and ignores both the reply and whether it arrived.
 */
#include "foundation/webapi/UploadJobs.h"

#include "foundation/webapi/WebApiPath.h"
#include "foundation/webapi/WebReply.h"
#include "platform/TickCount.h"

void UploadList(const WebJobContext& context, _UPLOAD_LIST_INFO& block) {
  // The failure values are set first, so every early return leaves LIST_FAILED and no entries left
  // over from an earlier use of the block.
  block.result = LIST_FAILED;
  block.entries.clear();
  const std::string path = WebApiQueryPath("/upload_list.php", {{"board_no", block.board_no}}, platform::TickCount());
  Json::Value root;
  if (!FetchWebReply(context.settings, context.cancel, path, {}, root) || !ReplySucceeded(root)) return;

  block.result = UPLOAD_LIST_OK;
  block.title = ReplyWide(root, "title");
  // Parsed once from the request's own text and stamped on every entry; for example "12abc" gives
  // 12, and text without digits gives 0.
  const int64_t boardNo = LeadingInt64(block.board_no);
  for (const Json::Value& entry : ReplyList(root, "list")) {
    if (!entry.isObject()) continue;
    _UPLOAD_LIST_ITEM item;
    item.board_no = boardNo;
    item.file_no = LeadingInt64(ReplyWide(entry, "file_no"));
    item.file_name = ReplyWide(entry, "file_name");
    // The file's absolute path on the user's disk, where the user registered it from.
    item.file_path = ReplyWide(entry, "file_path");
    item.file_hash = ReplyWide(entry, "file_hash");
    item.category = ReplyWide(entry, "category");
    item.file_size = LeadingInt64(ReplyWide(entry, "file_size"));
    block.entries.push_back(std::move(item));
  }
}

void UploadInfo(const WebJobContext& context, _UPLOAD_SERVER_INFO& block) {
  // Cleared first, so a failed request or a reply that is not an object leaves 0. When "result" is
  // not "true", ReadStorageTarget still sets err_code, but the ftp_id and ftp_pwd steps below are
  // skipped.
  block.err_code = 0;
  const std::string path = WebApiQueryPath(
      "/upload_info.php", {{"board_no", block.board_no}, {"file_no", block.file_no}}, platform::TickCount());
  Json::Value root;
  if (!FetchWebReply(context.settings, context.cancel, path, {}, root) ||
      !ReadStorageTarget(root, block.err_code, block.ftp_ip, block.ftp_port)) {
    return;
  }
  block.ftp_id = ReplyNarrow(root, "ftp_id");
  block.ftp_pwd = ReplyNarrow(root, "ftp_pwd");
}

void UploadEnd(const WebJobContext& context, const _TRANSFER_END_INFO& block) {
  const std::string path = WebApiQueryPath(
      "/upload_end.php", {{"board_no", block.board_no}, {"file_no", block.file_no}}, platform::TickCount());
  std::string reply;
  HttpsPostRequest(context.settings, path, {}, reply, context.cancel);
}
