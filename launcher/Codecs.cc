/*
 * Text codecs of the launcher: Base64, lower-case hex, and UTF-8/ANSI conversions that cut their
 * input at the first zero byte. The decoders never fail. They stop at the first character they
 * cannot read and return what they decoded up to that point.
 */
#include "launcher/Codecs.h"

#include <cstdint>

#include "platform/AnsiCodec.h"

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789abcdef";

// The six-bit value of a Base64 character, or -1 for "=" and any foreign character.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// find returns npos when there is no zero byte, and substr then keeps the whole text.
std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string text;
  // Four characters for each started group of three bytes, so 5 bytes reserve 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                           static_cast<uint8_t>(bytes[i + 2]);
    text += kBase64Alphabet[group >> 18 & 63];
    text += kBase64Alphabet[group >> 12 & 63];
    text += kBase64Alphabet[group >> 6 & 63];
    text += kBase64Alphabet[group & 63];
  }
  // For one or two leftover bytes, the missing bytes count as zero and '=' pads the output to four
  // characters; one byte 'M' gives "TQ==".
  const size_t left = bytes.size() - i;
  if (left > 0) {
    uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
    if (left == 2) group |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
    text += kBase64Alphabet[group >> 18 & 63];
    text += kBase64Alphabet[group >> 12 & 63];
    text += left == 2 ? kBase64Alphabet[group >> 6 & 63] : '=';
    text += '=';
  }
  return text;
}

std::string Base64Decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  uint32_t group = 0;
  int characters = 0;  // in the current group of four
  for (const char c : text) {
    const int value = Base64Value(c);
    // The first '=' or other foreign character ends decoding, and everything after it is ignored.
    if (value < 0) break;
    group = group << 6 | static_cast<uint32_t>(value);
    if (++characters == 4) {
      bytes += static_cast<char>(group >> 16 & 0xFF);
      bytes += static_cast<char>(group >> 8 & 0xFF);
      bytes += static_cast<char>(group & 0xFF);
      group = 0;
      characters = 0;
    }
  }
  // For a partial group, two characters give one byte and three give two, with the low padding
  // bits shifted off. A single leftover character is dropped.
  if (characters == 2) {
    bytes += static_cast<char>(group >> 4 & 0xFF);
  } else if (characters == 3) {
    bytes += static_cast<char>(group >> 10 & 0xFF);
    bytes += static_cast<char>(group >> 2 & 0xFF);
  }
  return bytes;
}

std::string HexEncode(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0x0F];
  }
  return text;
}

std::string HexDecode(std::string_view text) {
  std::string bytes;
  // Reads digits in pairs. A bad first digit stops decoding; a bad or missing second digit counts
  // as 0 and ends decoding after that byte, so "41a" gives 'A' and then 0xA0.
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    if (high < 0) break;
    const int low = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
    const int byte = high << 4 | (low < 0 ? 0 : low);
    if (byte == 0) break;  // the decoded text ends at its first zero byte
    bytes += static_cast<char>(byte);
    if (low < 0) break;
  }
  return bytes;
}

// UpToNul drops everything from the first zero byte before the conversion.
std::string Utf8ToAnsi(std::string_view utf8) { return platform::DefaultAnsiCodec().FromUtf8(UpToNul(utf8)); }

std::string AnsiToUtf8(std::string_view ansi) { return platform::DefaultAnsiCodec().ToUtf8(UpToNul(ansi)); }
