// How the web-API jobs read a reply: one JSON object, whose values are taken as
// text (a string as it is, a number as its decimal text, a boolean as "true" or
// "false") and then as the field needs them. A reply of any other shape is treated
// as no reply, and a value of an unexpected type as empty, so nothing a server sends
// can throw out of a job.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/webapi/HttpsPostRequest.h"
#include "foundation/webapi/WebApiSettings.h"

// Parses the body up to its first zero byte. False when it is not JSON or its root
// is not an object.
bool ParseWebReply(std::string_view body, Json::Value& root);

// Sends the request (HttpsPostRequest) and parses its reply. False when the request
// failed or the reply is not a JSON object. The body is never printed: some replies
// carry the storage account.
bool FetchWebReply(const WebApiSettings& settings, const HttpsCancel* cancel, std::string_view path,
                   std::string_view body, Json::Value& root);

// The entries of `key` when it is an array; an empty array for anything else.
const Json::Value& ReplyList(const Json::Value& object, const char* key);

// The value of `key` of `object` as text; "" when missing, null, an array or an
// object (or when `object` is not an object).
std::string ReplyText(const Json::Value& object, const char* key);

// Whether "result" reads exactly "true".
bool ReplySucceeded(const Json::Value& root);

// A UTF-16 field: the text converted from UTF-8, ending before a NUL.
std::u16string ReplyWide(const Json::Value& object, const char* key);
// A narrow field: the text's bytes, ending before a NUL.
std::string ReplyNarrow(const Json::Value& object, const char* key);

// The storage server of an info job's reply: err_code (0 when missing) always, and
// ftp_ip and ftp_port when "result" is "true", which is what it returns.
bool ReadStorageTarget(const Json::Value& root, int32_t& errCode, std::string& ftpIp, int32_t& ftpPort);

// The leading integer of a text as the C library's atoi family reads it: white space,
// an optional sign, then decimal digits; 0 without digits; held at the type's limits
// when it does not fit.
int64_t LeadingInt64(std::string_view text);
int32_t LeadingInt32(std::string_view text);
int64_t LeadingInt64(std::u16string_view text);
