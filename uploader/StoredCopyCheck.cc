/*
 * Builds the storage check's query path from a remote name's hash and size, sends it as one
 * request and reads the JSON reply. IsCopyStored chains the two helpers, and every failure along
 * the way answers false.
 */
#include "uploader/StoredCopyCheck.h"

#include <json/json.h>

#include "foundation/Token.h"
#include "foundation/webapi/HttpsPostRequest.h"
#include "foundation/webapi/WebApiPath.h"
#include "foundation/webapi/WebReply.h"
#include "platform/TickCount.h"
#include "platform/Utf.h"

std::optional<std::string> StoredCopyRequestPath(std::string_view remoteName, uint32_t tick) {
  CToken token;
  // Any token count other than two, such as a name without the separator, gives no path.
  if (token.Split(platform::Utf8ToUtf16(remoteName), false) != 2) return std::nullopt;
  return WebApiQueryPath("/nimbrel_api_upload.php", {{"hash", token.Token(0)}, {"size", token.Token(1)}, {"mode", u"3"}},
                         tick);
}

bool ReplySaysStored(std::string_view body) {
  Json::Value root;
  if (!ParseWebReply(body, root)) return false;
  if (ReplyText(root, "error") == "404") return false;
  // Only a string "RUN" counts; a missing or non-string filestate means not stored.
  const Json::Value* state = root.find("filestate", "filestate" + 9);
  return state && state->isString() && state->asString() == "RUN";
}

bool IsCopyStored(const WebApiSettings& settings, std::string_view remoteName) {
  const std::optional<std::string> path = StoredCopyRequestPath(remoteName, platform::TickCount());
  if (!path) return false;
  std::string reply;
  // No body: a GET.
  if (!HttpsPostRequest(settings, *path, {}, reply)) return false;
  return ReplySaysStored(reply);
}
