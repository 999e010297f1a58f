// JSON for the launcher's texts, all through jsoncpp: what the pages send (events,
// JSONP data, deciphered requests) is parsed here, and everything the launcher
// writes (events, JSONP answers, request files) is built as values and written
// here, so a text from outside always arrives escaped.
//
// Field reading follows the pages' loose typing: a text field may be a string, a
// boolean ("true"/"false"), null or missing (empty); a number field a number, a
// boolean (1/0), null or missing (0). Any other type is a malformed event.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Compact JSON (no spaces, no line end); non-ASCII characters escaped as \uXXXX.
std::string WriteJson(const Json::Value& value);

// The value of `text`, or nothing when it is not JSON.
std::optional<Json::Value> ParseJson(std::string_view text);

// The text field `key` of `object` (not an object: the field is missing). Nothing
// when the field has another type.
std::optional<std::string> ReadTextField(const Json::Value& object, const char* key);
// The number field `key` of `object`, as a whole number (fractions cut off).
std::optional<int64_t> ReadNumberField(const Json::Value& object, const char* key);

// {"<key>":"<value>"}: the small answers the pages receive.
std::string JsonObjectText(const char* key, std::string_view value);
