/*
 * Turns the request text into pairs of board and purchase numbers, ignoring anything after a NUL
 * and reading number elements as their decimal text.
 */
#include "downloader/DownloadRequest.h"

#include <json/json.h>

#include <memory>

#include "platform/Utf.h"

namespace {

std::u16string ElementText(const Json::Value& list, Json::ArrayIndex index) {
  if (!list.isArray() || index >= list.size()) return {};
  const Json::Value& element = list[index];
  if (element.isString()) return platform::Utf8ToUtf16(element.asString());
  if (element.isIntegral()) {
    // Unsigned values beyond the signed range keep their digits through asLargestUInt; others use
    // asLargestInt, so -5 reads "-5".
    return platform::Utf8ToUtf16(element.isUInt64() ? std::to_string(element.asLargestUInt())
                                                    : std::to_string(element.asLargestInt()));
  }
  // Non-integral numbers take the JSON library's own text form.
  if (element.isNumeric()) return platform::Utf8ToUtf16(element.asString());
  return {};
}

}  // namespace

RequestParse ParseDownloadRequest(std::string_view bytes, std::vector<DownloadRequestPair>& pairs) {
  pairs.clear();
  // Bytes after the first NUL are dropped, so a zero-padded buffer still parses.
  if (const size_t nul = bytes.find('\0'); nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  if (bytes.empty()) return RequestParse::kEmpty;

  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(bytes.data(), bytes.data() + bytes.size(), &root, &errors) || !root.isObject()) {
    return RequestParse::kBad;
  }
  const Json::Value& boards = root["board_idx"];
  const Json::Value& purchases = root["purchase_idx"];
  if (!boards.isArray()) return RequestParse::kGood;
  for (Json::ArrayIndex i = 0; i < boards.size(); ++i) {
    // Pairs follow board_idx; a missing or shorter purchase_idx leaves the purchase empty.
    pairs.push_back({ElementText(boards, i), ElementText(purchases, i)});
  }
  return RequestParse::kGood;
}
