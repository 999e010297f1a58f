// Assembles FTP replies from the bytes of a control connection, however the reads
// cut them: a reply is one line "ddd text", or a multi-line reply that opens with
// "ddd-" and ends at the first line that starts "ddd " with the same code. Only the
// code and the last line are kept, which is all a dialogue acts on, so memory stays
// bounded whatever the server sends.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

struct FtpReply {
  int code = 0;
  std::string line;  // the reply's last line, without its line end
};

class CFtpReplyParser {
 public:
  enum class Result { good, bad, indeterminate };

  // Longer lines (line end not counted) are not FTP replies; they end the parse as bad.
  static constexpr size_t kMaxLineLength = 8192;

  // Reads bytes from [begin, end) until one reply is complete (good: `reply` holds
  // it and the pointer returned is just past it), the bytes run out (indeterminate:
  // all consumed, the partial reply kept for the next call) or the bytes cannot be
  // a reply (bad; the parser then stays bad until Reset). Lines end in LF, with or
  // without CR; blank lines between replies are skipped.
  std::pair<Result, const char*> Parse(FtpReply& reply, const char* begin, const char* end);

  // Forgets any partial reply, for a new connection.
  void Reset();

 private:
  Result EndOfLine(FtpReply& reply);

  std::string line_;
  int openCode_ = 0;  // code of the multi-line reply being read; 0 between replies
  bool bad_ = false;
};
