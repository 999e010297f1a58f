// UTF-8 <-> UTF-16 conversion. Programs keep UTF-8 in std::string; UTF-16 (char16_t)
// appears only where a record or interface fixes it. Malformed input never fails:
// each maximal ill-formed subsequence becomes one U+FFFD, as the web's decoders do.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace platform
