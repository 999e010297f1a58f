/*
 * Turns the launcher's play request into a StreamTarget and then into the stream URL that the
 * player opens. ParsePlayInfo parses the JSON with jsoncpp and reads three fields through
 * FieldText. StreamUrl joins the percent-encoded fields into the query.
 */
#include "outside/updater/PlayInfo.h"

#include <json/json.h>

#include <memory>
#include <sstream>

namespace updater {
namespace {

// A port given as 8080 or as "8080" gives the same "8080"; floats, booleans, null or a missing
// field give "", which ParsePlayInfo refuses.
std::string FieldText(const Json::Value& object, const char* name) {
  const Json::Value& value = object[name];
  if (value.isString()) return value.asString();
  if (value.isIntegral()) return value.asString();
  return std::string();
}

std::string PercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Only RFC 3986 unreserved characters stay as they are; every other byte, one at a time,
    // becomes %XX, so a space gives "%20" and "&" gives "%26", and a value cannot add query
    // fields.
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::optional<StreamTarget> ParsePlayInfo(const std::string& text) {
  // The launcher writes the text followed by one zero byte.
  const std::string json = text.substr(0, text.find('\0'));
  Json::Value root;
  std::string errors;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // A root that parses but is not an object, such as an array, is refused.
  if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors) || !root.isObject()) return std::nullopt;
  StreamTarget target{FieldText(root, "file"), FieldText(root, "ip"), FieldText(root, "port")};
  if (target.file.empty() || target.ip.empty() || target.port.empty()) return std::nullopt;
  return target;
}

std::string StreamUrl(uint16_t launcherPort, const StreamTarget& target) {
  return "http://127.0.0.1:" + std::to_string(launcherPort) + "/_http_stream?file=" + PercentEncode(target.file) +
         "&ip=" + PercentEncode(target.ip) + "&port=" + PercentEncode(target.port);
}

}  // namespace updater
