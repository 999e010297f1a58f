/*
 * Checks the player's query text in a fixed order (shape, file, address, port) and returns at the
 * first failure with the error that names it, leaving later fields unset. The shape check needs
 * exactly three "&" parts, each a single "name=value" pair, whose names are file, ip and port. A
 * repeated name or a malformed pair leaves fewer than three distinct keys and is reported as
 * kShape.
 */
#include "launcher/stream/StreamQuery.h"

#include <map>

#include "launcher/LauncherToken.h"
#include "launcher/stream/BlockQueue.h"
#include "launcher/stream/PeerAddress.h"

namespace {

constexpr size_t kMaxIdLength = 64;
constexpr size_t kMaxSizeDigits = 18;

bool IsIdCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool ReadFile(const std::string& value, StreamQuery& query) {
  const size_t underscore = value.find('_');
  if (underscore == std::string::npos) return false;
  // The split is at the first "_", and "_" is not an id character, so "77_1000" gives id "77" and
  // size "1000".
  const std::string_view id = std::string_view(value).substr(0, underscore);
  const std::string_view size = std::string_view(value).substr(underscore + 1);
  if (id.empty() || id.size() > kMaxIdLength) return false;
  for (const char c : id) {
    if (!IsIdCharacter(c)) return false;
  }
  if (size.empty() || size.size() > kMaxSizeDigits) return false;
  int64_t bytes = 0;
  for (const char c : size) {
    if (c < '0' || c > '9') return false;
    bytes = bytes * 10 + (c - '0');
  }
  // With at most 18 digits, `bytes` stays below 10^18 and cannot overflow int64. The block count
  // for that size, counted from offset 0, must still fit kMaxBlockCount.
  if (BlockCountFor(bytes, 0) > kMaxBlockCount) return false;
  query.file = value;
  query.size = bytes;
  return true;
}

}  // namespace

StreamQuery ParseStreamQuery(std::string_view text, bool allowLoopback) {
  StreamQuery query;
  CLauncherToken parts("&");
  parts.SplitBytes(text);
  std::map<std::string, std::string> values;
  if (parts.Count() == 3) {
    for (int i = 0; i < parts.Count(); ++i) {
      CLauncherToken pair("=");
      pair.SplitBytes(parts.GetItem(i));
      // A part without exactly one "=" stops the loop, so `values` ends up with fewer than three
      // keys and the check below reports kShape.
      if (pair.Count() != 2) break;
      values[pair.GetItem(0)] = pair.GetItem(1);
    }
  }
  if (values.size() != 3 || !values.count("file") || !values.count("ip") || !values.count("port")) {
    query.error = StreamQuery::Error::kShape;
    return query;
  }
  if (!ReadFile(values["file"], query)) {
    query.error = StreamQuery::Error::kFile;
    return query;
  }
  if (!IsAllowedPeerAddress(values["ip"], allowLoopback)) {
    query.error = StreamQuery::Error::kAddress;
    return query;
  }
  // The ip is stored only once the address rules have accepted it.
  query.ip = values["ip"];
  const std::optional<uint16_t> port = ParsePeerPort(values["port"]);
  if (!port) {
    query.error = StreamQuery::Error::kPort;
    return query;
  }
  query.port = *port;
  return query;
}
