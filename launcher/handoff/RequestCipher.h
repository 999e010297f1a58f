// The enciphered argument of the pages' start requests: e_data is RC4 (with the
// launcher's cipher key) of the request's JSON text, in Base64, and for JSONP also
// in hexadecimal so that it survives URL decoding and the query's split.
#pragma once

#include <json/json.h>

#include <optional>
#include <string>
#include <string_view>

enum class RequestTransport { kWebSocket = 1, kJsonp = 2 };

// A deciphered request: its plain text up to the first zero byte, exactly as the
// page enciphered it (a stream's play file is that text), and the object it parses to.
struct PlainRequest {
  std::string text;
  Json::Value object;
};

// The plain request inside `request`'s e_data; nothing when e_data is not a text,
// decodes to no bytes, the key is empty, or the plain text is not a JSON object.
// A request that gives nothing is traced as dropped (never with its content).
std::optional<PlainRequest> DecipherRequest(const Json::Value& request, RequestTransport transport,
                                            std::string_view cipherKey);

// The e_data a page sends for `plainText` (tests and tools build requests with it).
std::string EncipherRequest(std::string_view plainText, RequestTransport transport, std::string_view cipherKey);
