/*
 * Builds request paths: each field becomes name=value, with the value turned from UTF-16 into the
 * ANSI code page and form-encoded, and "time" always ends the query.
 */
#include "foundation/webapi/WebApiPath.h"

#include "foundation/MapEx.h"
#include "platform/AnsiCodec.h"

std::string WebApiScriptPath(std::string_view script) { return "/api/client" + std::string(script); }

std::string WebApiQueryPath(std::string_view script, std::initializer_list<QueryField> fields, uint32_t tick) {
  auto& codec = platform::DefaultAnsiCodec();
  std::string path = WebApiScriptPath(script);
  // The first field follows '?' and later ones follow '&'. With no fields, time follows '?', as in
  // "/api/client/x.php?time=5".
  char separator = '?';
  for (const auto& [name, value] : fields) {
    path.push_back(separator);
    path += name;
    path.push_back('=');
    path += FormUrlEncode(codec.FromUtf16(value));
    separator = '&';
  }
  path.push_back(separator);
  path += "time=" + std::to_string(tick);
  return path;
}
