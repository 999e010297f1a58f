/*
 * Wraps jsoncpp behind one compact writer and a parser that turns both parse errors and thrown
 * exceptions into nothing. Field readers map the pages' loose types onto text and whole numbers.
 * Every reader goes through Field, which treats a non-object or a missing key as null, so the
 * missing case gives the empty text or 0.
 */
#include "launcher/LauncherJson.h"

#include <cmath>
#include <memory>

namespace {

const Json::Value& Field(const Json::Value& object, const char* key) {
  // A static null lets the returned reference outlive the call.
  static const Json::Value kNull;
  if (!object.isObject()) return kNull;
  const Json::Value* found = object.find(key, key + std::char_traits<char>::length(key));
  return found ? *found : kNull;
}

}  // namespace

std::string WriteJson(const Json::Value& value) {
  // Built once on first use; empty indentation gives one-line output.
  static const Json::StreamWriterBuilder builder = [] {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["commentStyle"] = "None";
    return b;
  }();
  return Json::writeString(builder, value);
}

std::optional<Json::Value> ParseJson(std::string_view text) {
  static const Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return std::nullopt;
  } catch (const Json::Exception&) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> ReadTextField(const Json::Value& object, const char* key) {
  const Json::Value& field = Field(object, key);
  if (field.isNull()) return std::string();
  if (field.isString()) return field.asString();
  if (field.isBool()) return std::string(field.asBool() ? "true" : "false");
  return std::nullopt;
}

std::optional<int64_t> ReadNumberField(const Json::Value& object, const char* key) {
  const Json::Value& field = Field(object, key);
  if (field.isNull()) return int64_t{0};
  if (field.isBool()) return int64_t{field.asBool() ? 1 : 0};
  // Checked before the double path so integers in int64 range keep full precision.
  if (field.isInt64()) return field.asInt64();
  if (field.isNumeric()) {
    const double value = field.asDouble();
    // NaN, infinities and values beyond about ±9.2e18 would overflow the cast; e.g. 3.9 gives 3
    // and -3.9 gives -3, since the cast truncates toward zero.
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return std::nullopt;
    return static_cast<int64_t>(value);
  }
  return std::nullopt;
}

std::string JsonObjectText(const char* key, std::string_view value) {
  Json::Value object(Json::objectValue);
  object[key] = std::string(value);
  return WriteJson(object);
}
