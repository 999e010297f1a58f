#include "foundation/ftp/FtpReply.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The code of a line that opens or closes a reply ("ddd", "ddd text", "ddd-text"),
// 0 when the line does not start that way. `separator` gets ' ' or '-'.
int LeadingCode(const std::string& line, char& separator) {
  if (line.size() < 3 || line[0] < '1' || line[0] > '5' || !IsDigit(line[1]) || !IsDigit(line[2])) return 0;
  separator = line.size() == 3 ? ' ' : line[3];
  if (separator != ' ' && separator != '-') return 0;
  return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

}  // namespace

void CFtpReplyParser::Reset() {
  line_.clear();
  openCode_ = 0;
  bad_ = false;
}

std::pair<CFtpReplyParser::Result, const char*> CFtpReplyParser::Parse(FtpReply& reply, const char* begin,
                                                                         const char* end) {
  if (bad_) return {Result::bad, begin};
  for (const char* p = begin; p != end; ++p) {
    if (*p != '\n') {
      if (line_.size() > kMaxLineLength) {  // one more byte than a line holds: its CR, if any
        bad_ = true;
        return {Result::bad, p};
      }
      line_.push_back(*p);
      continue;
    }
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    if (line_.size() > kMaxLineLength) {
      bad_ = true;
      return {Result::bad, p};
    }
    const Result result = EndOfLine(reply);
    line_.clear();
    if (result != Result::indeterminate) return {result, p + 1};
  }
  return {Result::indeterminate, end};
}

CFtpReplyParser::Result CFtpReplyParser::EndOfLine(FtpReply& reply) {
  char separator = 0;
  const int code = LeadingCode(line_, separator);
  if (openCode_ == 0) {
    if (line_.empty()) return Result::indeterminate;
    if (code == 0) {
      bad_ = true;
      return Result::bad;
    }
    if (separator == '-') {
      openCode_ = code;
      return Result::indeterminate;
    }
  } else if (code != openCode_ || separator != ' ') {
    return Result::indeterminate;  // a text line inside a multi-line reply
  }
  openCode_ = 0;
  reply.code = code;
  reply.line = line_;
  return Result::good;
}
