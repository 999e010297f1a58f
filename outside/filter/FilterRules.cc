#include "outside/filter/FilterRules.h"

#include <json/json.h>

#include <memory>

#include "platform/Utf.h"

namespace filter_stand_in {
namespace {

std::u16string Text(const Json::Value& object, const char* key) {
  const Json::Value& value = object[key];
  return value.isString() ? platform::Utf8ToUtf16(value.asString()) : std::u16string();
}

int64_t Number(const Json::Value& object, const char* key) {
  const Json::Value& value = object[key];
  return value.isIntegral() ? value.asLargestInt() : 0;
}

EntryVerdict ReadEntry(const Json::Value& entry) {
  EntryVerdict verdict;
  verdict.kind = static_cast<int32_t>(Number(entry, "kind"));
  verdict.cmcHash = Text(entry, "cmc_hash");
  verdict.m1Hash = Text(entry, "m1_hash");
  verdict.rightId = static_cast<int32_t>(Number(entry, "right_id"));
  verdict.rightName = Text(entry, "right_name");
  verdict.rightContentId = Text(entry, "right_content_id");
  verdict.title = Text(entry, "title");
  verdict.channel = Text(entry, "channel");
  verdict.onAirDate = Text(entry, "onair_date");
  verdict.grade = static_cast<int32_t>(Number(entry, "grade"));
  verdict.price = static_cast<int32_t>(Number(entry, "price"));
  verdict.priceSt = static_cast<int32_t>(Number(entry, "price_st"));
  verdict.videoId = static_cast<uint32_t>(Number(entry, "video_id"));
  return verdict;
}

Verdict ReadVerdict(const Json::Value& rule) {
  Verdict verdict;
  if (rule["answer"].isIntegral()) verdict.answer = static_cast<int>(rule["answer"].asLargestInt());
  verdict.resultCode = static_cast<int32_t>(Number(rule, "result_code"));
  verdict.log = Text(rule, "log");
  verdict.filteringKey = Text(rule, "filtering_key");
  const Json::Value& separate = rule["separate_report"];
  for (Json::ArrayIndex i = 0; separate.isArray() && i < 2 && i < separate.size(); ++i) {
    if (separate[i].isIntegral()) verdict.separateReport[i] = separate[i].asLargestInt();
  }
  const int64_t delay = Number(rule, "delay_ms");
  verdict.delayMs = delay > 0 && delay < 60000 ? static_cast<uint32_t>(delay) : 0;
  const Json::Value& entries = rule["entries"];
  if (entries.isArray()) {
    for (const Json::Value& entry : entries) {
      if (entry.isObject()) verdict.entries.push_back(ReadEntry(entry));
    }
  }
  return verdict;
}

}  // namespace

Verdict FindVerdict(const std::string& rulesText, const char* listName, const std::string& fileName) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  if (!reader->parse(rulesText.data(), rulesText.data() + rulesText.size(), &root, nullptr) || !root.isObject()) {
    return Verdict();
  }
  const Json::Value& rules = root[listName];
  if (!rules.isArray()) return Verdict();
  for (const Json::Value& rule : rules) {
    if (!rule.isObject()) continue;
    const Json::Value& name = rule["name"];
    if (name.isNull() || (name.isString() && name.asString() == fileName)) return ReadVerdict(rule);
  }
  return Verdict();
}

}  // namespace filter_stand_in
