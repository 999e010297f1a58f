// Reading a GET header as the request workers route it: the method, the URL-decoded
// target, and the byte range asked for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ParsedGetRequest {
  enum class Error {
    kNone,
    kNoLines,       // "Header Information is wrong"
    kNoProtocol,    // "Parse1 Error": no "HTTP/", or none after the target
    kNoSpace,       // "Parse2 Error"
  };
  Error error = Error::kNone;
  std::string method;
  std::string target;  // URL-decoded
  int64_t rangeStart = 0;
  int64_t rangeEnd = 0;
};

ParsedGetRequest ParseGetRequest(std::string_view header);

// The reply text of a parse error; empty for kNone.
std::string_view ParseErrorText(ParsedGetRequest::Error error);

// The request line for the trace: method, path and the names of the query's
// parameters, never their values (which carry enciphered requests).
std::string TraceableRequestLine(std::string_view header);
