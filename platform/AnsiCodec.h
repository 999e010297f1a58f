// The "ANSI code page" of the Windows programs, for bytes that leave the suite:
// web-API form fields and queries, FTP names, texts a web page decodes. The code
// page is the setting `ansi_code_page` (default CP949, the bytes the service's
// servers have always received). A character the code page lacks becomes '?',
// a byte sequence it cannot decode becomes U+FFFD: conversion never fails.
#pragma once

#include <iconv.h>

#include <mutex>
#include <string>
#include <string_view>

namespace platform {

class AnsiCodec {
 public:
  // Throws std::invalid_argument when iconv does not know the code page.
  explicit AnsiCodec(const std::string& codePage);
  ~AnsiCodec();
  AnsiCodec(const AnsiCodec&) = delete;
  AnsiCodec& operator=(const AnsiCodec&) = delete;

  const std::string& CodePage() const { return codePage_; }

  std::string FromUtf16(std::u16string_view text);
  std::u16string ToUtf16(std::string_view bytes);
  std::string FromUtf8(std::string_view utf8);
  std::string ToUtf8(std::string_view bytes);

 private:
  std::string codePage_;
  std::mutex mutex_;  // an iconv descriptor keeps state: one conversion at a time
  iconv_t toAnsi_;
  iconv_t fromAnsi_;
};

// The value of the `ansi_code_page` setting: VELLICORE_ANSI_CODE_PAGE, else "CP949".
std::string AnsiCodePageSetting();

// The process-wide codec for the setting (CP949 when the setting names an unknown page).
AnsiCodec& DefaultAnsiCodec();

}  // namespace platform
