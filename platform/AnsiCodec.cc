/*
 * Converts between UTF-16 and a named code page through two iconv descriptors, one per direction,
 * which the constructor opens together. The UTF-8 entry points pass through UTF-16. Every
 * conversion runs through Convert, which feeds iconv into a 4 KiB output buffer. Convert hands
 * unconvertible or truncated input to a callback for that direction, and the callback writes a
 * replacement and says how much input to skip. A mutex lets only one conversion use the
 * descriptors at a time.
 */
#include "platform/AnsiCodec.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/Utf.h"

namespace platform {
namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The UTF-16 side is the host's in-memory char16_t layout, so the byte order is named to match it.
constexpr const char* kUtf16 = "UTF-16LE";
#else
constexpr const char* kUtf16 = "UTF-16BE";
#endif

// Runs one conversion to the end. `onBad` is called with the number of input bytes
// left at an unconvertible or truncated sequence and returns how many to skip after
// writing its replacement into `out`.
template <typename Out, typename OnBad>
void Convert(iconv_t cd, const char* in, size_t inLeft, Out& out, OnBad onBad) {
  // Resets the descriptor's shift state so nothing left over from an earlier conversion affects
  // this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  alignas(8) char buffer[4096];
  char* src = const_cast<char*>(in);
  while (inLeft > 0) {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    const size_t rc = iconv(cd, &src, &inLeft, &dst, &dstLeft);
    out.append(reinterpret_cast<const typename Out::value_type*>(buffer),
               (sizeof buffer - dstLeft) / sizeof(typename Out::value_type));
    if (rc != static_cast<size_t>(-1)) break;
    // E2BIG only means the output buffer filled; its bytes were already appended, so conversion
    // simply continues.
    if (errno == E2BIG) continue;
    // EINVAL marks an incomplete sequence at the end of the input, which the callbacks treat as
    // truncated.
    const size_t skip = onBad(out, src, inLeft, errno == EINVAL);
    src += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace

AnsiCodec::AnsiCodec(const std::string& codePage) : codePage_(codePage) {
  toAnsi_ = iconv_open(codePage.c_str(), kUtf16);
  fromAnsi_ = iconv_open(kUtf16, codePage.c_str());
  // If only one direction opened, it is closed before throwing, so a failed constructor leaves no
  // open descriptor behind.
  if (toAnsi_ == reinterpret_cast<iconv_t>(-1) || fromAnsi_ == reinterpret_cast<iconv_t>(-1)) {
    if (toAnsi_ != reinterpret_cast<iconv_t>(-1)) iconv_close(toAnsi_);
    if (fromAnsi_ != reinterpret_cast<iconv_t>(-1)) iconv_close(fromAnsi_);
    throw std::invalid_argument("unknown code page: " + codePage);
  }
}

AnsiCodec::~AnsiCodec() {
  iconv_close(toAnsi_);
  iconv_close(fromAnsi_);
}

std::string AnsiCodec::FromUtf16(std::u16string_view text) {
  std::string out;
  std::lock_guard<std::mutex> lock(mutex_);
  Convert(toAnsi_, reinterpret_cast<const char*>(text.data()), text.size() * 2, out,
          [](std::string& o, const char* at, size_t left, bool truncated) -> size_t {
            o.push_back('?');
            // A truncated tail, or a single leftover byte, is consumed whole after one '?'.
            if (truncated || left < 2) return left;
            char16_t unit;
            std::memcpy(&unit, at, 2);
            // A whole surrogate pair is one character the code page lacks.
            if (unit >= 0xD800 && unit <= 0xDBFF && left >= 4) {
              char16_t next;
              std::memcpy(&next, at + 2, 2);
              // A high unit followed by a low unit skips four bytes and yields a single '?'. An
              // unpaired unit skips two bytes.
              if (next >= 0xDC00 && next <= 0xDFFF) return 4;
            }
            return 2;
          });
  return out;
}

std::u16string AnsiCodec::ToUtf16(std::string_view bytes) {
  std::u16string out;
  std::lock_guard<std::mutex> lock(mutex_);
  Convert(fromAnsi_, bytes.data(), bytes.size(), out,
          [](std::u16string& o, const char*, size_t left, bool truncated) -> size_t {
            o.push_back(u'\uFFFD');
            // Each undecodable byte becomes one U+FFFD, while a truncated tail becomes one U+FFFD
            // for all of its bytes.
            return truncated ? left : 1;
          });
  return out;
}

std::string AnsiCodec::FromUtf8(std::string_view utf8) { return FromUtf16(Utf8ToUtf16(utf8)); }

std::string AnsiCodec::ToUtf8(std::string_view bytes) { return Utf16ToUtf8(ToUtf16(bytes)); }

std::string AnsiCodePageSetting() {
  const char* value = std::getenv("VELLICORE_ANSI_CODE_PAGE");
  return value && *value ? value : "CP949";
}

AnsiCodec& DefaultAnsiCodec() {
  // The codec is built once on first use and never deleted, so the returned reference stays valid
  // to the end of the process. An unknown page named by the setting falls back to CP949.
  static AnsiCodec* codec = [] {
    try {
      return new AnsiCodec(AnsiCodePageSetting());
    } catch (const std::invalid_argument&) {
      return new AnsiCodec("CP949");
    }
  }();
  return *codec;
}

}  // namespace platform
