// Text routines of the local web engine: URL decoding of request targets, the HTTP
// date, and reading header fields out of a request header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Every "+" becomes a space; then, in one pass from the left, "%%" becomes "%" and
// "%" with two hex digits (either case) the byte they spell. A "%" not followed by
// two hex digits stays as it is. Decoded bytes are not scanned again.
std::string UrlDecode(std::string_view text);

// The current time as an HTTP date ("Tue, 04 Jun 2024 10:20:30 GMT"), in English
// whatever the locale.
std::string MakeHttpDate();

// The values of every header field `name` (any case) of a request header, in order,
// with the spaces around each value removed. The request line is not a field; the
// header ends at its first empty line.
std::vector<std::string_view> HeaderValues(std::string_view header, std::string_view name);

// True when `a` and `b` are equal ignoring ASCII case.
bool EqualsNoCase(std::string_view a, std::string_view b);
