// The FTP commands the clients send, as a table indexed like their dialogues, and
// the one place a command line is built. An argument holding CR, LF or NUL is
// refused: it would end the line early and let a name smuggle in a second command.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum FtpCommandIndex : int {
  kFtpUser = 0,
  kFtpPass = 1,
  kFtpMkd = 2,
  kFtpCwd = 3,
  kFtpSize = 4,
  kFtpType = 5,
  kFtpRest = 6,
  kFtpPasv = 7,
  kFtpRetr = 8,
  kFtpStor = 9,
  kFtpDele = 10,
  kFtpRnfr = 11,
  kFtpRnto = 12,
  kFtpNoop = 13,
  kFtpQuit = 14,
  kFtpCommandCount = 15,
};

// Verb text of each command; the verbs that take an argument end in a blank.
inline constexpr char kFtpVerbs[kFtpCommandCount][10] = {
    "USER ", "PASS ", "MKD ", "CWD ", "SIZE ", "TYPE ", "REST ", "PASV",
    "RETR ", "STOR ", "DELE ", "RNFR ", "RNTO ", "NOOP", "QUIT",
};

// True when `argument` holds no CR, LF or NUL.
bool IsSafeFtpArgument(std::string_view argument);

// verb + argument + CRLF. Nothing for an index outside the table, an unsafe
// argument, or an argument given to a verb that takes none (PASV, NOOP, QUIT).
std::optional<std::string> BuildFtpCommand(int index, std::string_view argument);
