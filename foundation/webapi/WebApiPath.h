// Request paths of the web-API jobs: "/api/client" + script, and for the GET jobs a
// query of the block's texts (sent in the ANSI code page, each value form-encoded so
// it can never add a field or end the path) with the tick count as "time" last,
// which keeps caches from answering.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

// "/api/client" + script ("/auth_login.php").
std::string WebApiScriptPath(std::string_view script);

using QueryField = std::pair<std::string_view, std::u16string_view>;

// WebApiScriptPath(script) + "?name=value&...&time=<tick>".
std::string WebApiQueryPath(std::string_view script, std::initializer_list<QueryField> fields, uint32_t tick);
