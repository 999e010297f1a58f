#include "launcher/handoff/RequestCipher.h"

#include <string>

#include "launcher/Codecs.h"
#include "launcher/LauncherJson.h"
#include "launcher/Rc4.h"

std::optional<Json::Value> DecipherRequest(const Json::Value& request, RequestTransport transport,
                                           std::string_view cipherKey) {
  if (!request.isObject() || cipherKey.empty()) return std::nullopt;
  const Json::Value field = request.get("e_data", Json::Value());
  if (!field.isString()) return std::nullopt;
  std::string text = field.asString();
  if (transport == RequestTransport::kJsonp) text = HexDecode(text);
  const std::string bytes = Base64Decode(text);
  if (bytes.empty()) return std::nullopt;
  std::string plain = CCrypto::Rc4Crypt(cipherKey, bytes);
  plain.resize(plain.find('\0') == std::string::npos ? plain.size() : plain.find('\0'));
  std::optional<Json::Value> parsed = ParseJson(plain);
  if (!parsed || !parsed->isObject()) return std::nullopt;
  return parsed;
}

std::string EncipherRequest(std::string_view plainText, RequestTransport transport, std::string_view cipherKey) {
  std::string text = Base64Encode(CCrypto::Rc4Crypt(cipherKey, plainText));
  return transport == RequestTransport::kJsonp ? HexEncode(text) : text;
}
