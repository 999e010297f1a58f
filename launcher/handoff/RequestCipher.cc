/*
 * Undoes the layering of e_data in order: hex for JSONP, then Base64, then RC4 with the configured
 * key, then JSON parsing. Each refusal traces only its reason.
 */
#include "launcher/handoff/RequestCipher.h"

#include "launcher/Codecs.h"
#include "launcher/LauncherJson.h"
#include "launcher/LauncherTrace.h"
#include "launcher/Rc4.h"

namespace {

std::nullopt_t Dropped(const char* why) {
  Trace("Start request dropped: %s", why);
  return std::nullopt;
}

}  // namespace

std::optional<PlainRequest> DecipherRequest(const Json::Value& request, RequestTransport transport,
                                            std::string_view cipherKey) {
  if (cipherKey.empty()) return Dropped("no request_cipher_key is configured");
  const Json::Value field = request.isObject() ? request.get("e_data", Json::Value()) : Json::Value();
  if (!field.isString()) return Dropped("its e_data is not a text");
  std::string text = field.asString();
  // JSONP text is hex of the Base64 text, so removing the hex first gives Base64 decoding the same
  // input as over WebSocket.
  if (transport == RequestTransport::kJsonp) text = HexDecode(text);
  const std::string bytes = Base64Decode(text);
  if (bytes.empty()) return Dropped("its e_data decodes to no bytes");
  PlainRequest plain;
  plain.text = CCrypto::Rc4Crypt(cipherKey, bytes);
  // RC4 keeps the length, so anything after a first zero byte is cut off here. The kept text is
  // also what a play file receives.
  plain.text.resize(plain.text.find('\0') == std::string::npos ? plain.text.size() : plain.text.find('\0'));
  std::optional<Json::Value> parsed = ParseJson(plain.text);
  if (!parsed || !parsed->isObject()) return Dropped("its e_data does not decipher to a JSON object");
  plain.object = std::move(*parsed);
  return plain;
}

std::string EncipherRequest(std::string_view plainText, RequestTransport transport, std::string_view cipherKey) {
  std::string text = Base64Encode(CCrypto::Rc4Crypt(cipherKey, plainText));
  // The reverse order of DecipherRequest: RC4, then Base64, then hex only for JSONP.
  return transport == RequestTransport::kJsonp ? HexEncode(text) : text;
}
