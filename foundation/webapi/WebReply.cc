/*
 * Turns web-API reply bodies into a JSON object and reads its fields as text and integers.
 * FetchWebReply chains the HTTPS request with ParseWebReply. The readers take a parsed object and
 * fall back to empty text, an empty list or 0, catching the JSON library's exceptions instead of
 * passing them on. Integer fields go through ParseLeadingInt64, which saturates at the type's
 * limits instead of overflowing.
 */
#include "foundation/webapi/WebReply.h"

#include <limits>
#include <memory>

#include "foundation/SystemHelpers.h"

namespace {

// Digits are subtracted, so value stays at or below 0. For example "-9223372036854775808" ends
// exactly at the minimum and is returned as it is, while the same digits without a sign return the
// maximum, since negating the minimum would overflow.
template <typename Char>
int64_t ParseLeadingInt64(std::basic_string_view<Char> text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulated as a negative number, whose range holds the minimum too.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // Checked before multiplying: value * 10 - digit stays at or above kMin exactly when value is
    // at least (kMin + digit) / 10, which truncates toward zero.
    if (value < (kMin + digit) / 10) return negative ? kMin : std::numeric_limits<int64_t>::max();
    value = value * 10 - digit;
  }
  if (negative) return value;
  return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

}  // namespace

bool ParseWebReply(std::string_view body, Json::Value& root) {
  // The body is cut at its first zero byte, so "{}\0junk" parses as "{}".
  if (const size_t nul = body.find('\0'); nul != std::string_view::npos) body = body.substr(0, nul);
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // Parsed into a local, so root is replaced only by a whole object and keeps its old value on any
  // failure.
  Json::Value parsed;
  try {
    if (!reader->parse(body.data(), body.data() + body.size(), &parsed, nullptr) || !parsed.isObject()) return false;
  } catch (const Json::Exception&) {
    return false;
  }
  root = std::move(parsed);
  return true;
}

bool FetchWebReply(const WebApiSettings& settings, const HttpsCancel* cancel, std::string_view path,
                   std::string_view body, Json::Value& root) {
  std::string reply;
  return HttpsPostRequest(settings, path, body, reply, cancel) && ParseWebReply(reply, root);
}

const Json::Value& ReplyList(const Json::Value& object, const char* key) {
  // A static empty array, so every missing or non-array key can still get a reference back.
  static const Json::Value kEmpty(Json::arrayValue);
  if (!object.isObject()) return kEmpty;
  const Json::Value* value = object.find(key, key + std::char_traits<char>::length(key));
  return value && value->isArray() ? *value : kEmpty;
}

std::string ReplyText(const Json::Value& object, const char* key) {
  if (!object.isObject()) return std::string();
  const Json::Value* value = object.find(key, key + std::char_traits<char>::length(key));
  if (!value) return std::string();
  try {
    switch (value->type()) {
      case Json::stringValue:
        return value->asString();
      case Json::booleanValue:
        return value->asBool() ? "true" : "false";
      case Json::intValue:
        return std::to_string(value->asLargestInt());
      case Json::uintValue:
        return std::to_string(value->asLargestUInt());
      case Json::realValue:
        return value->asString();
      default:
        return std::string();
    }
  } catch (const Json::Exception&) {
    return std::string();
  }
}

// A boolean true reads as "true" through ReplyText and succeeds, while "1" and "True" do not.
bool ReplySucceeded(const Json::Value& root) { return ReplyText(root, "result") == "true"; }

std::u16string ReplyWide(const Json::Value& object, const char* key) { return Utf8ToWide(ReplyText(object, key)); }

std::string ReplyNarrow(const Json::Value& object, const char* key) {
  std::string text = ReplyText(object, key);
  if (const size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

bool ReadStorageTarget(const Json::Value& root, int32_t& errCode, std::string& ftpIp, int32_t& ftpPort) {
  // Read before the result check, so a refused reply still reports its code.
  errCode = LeadingInt32(ReplyText(root, "err_code"));
  if (!ReplySucceeded(root)) return false;
  ftpIp = ReplyNarrow(root, "ftp_ip");
  ftpPort = LeadingInt32(ReplyText(root, "ftp_port"));
  return true;
}

int64_t LeadingInt64(std::string_view text) { return ParseLeadingInt64(text); }
int64_t LeadingInt64(std::u16string_view text) { return ParseLeadingInt64(text); }

int32_t LeadingInt32(std::string_view text) {
  const int64_t value = ParseLeadingInt64(text);
  // The 64-bit value is clamped, so "3000000000" gives INT32_MAX.
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}
