/*
 * Checks BuildFtpCommand and IsSafeFtpArgument. Each verb index with an argument must give the
 * verb, a space, the argument and CR LF, or the verb alone with CR LF when the argument is empty.
 * It must give nothing for a CR, LF or NUL in the argument, for an argument given to a verb that
 * takes none, and for an index of -1 or kFtpCommandCount.
 */
#include "foundation/ftp/FtpCommand.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(FtpCommandTest, BuildsVerbArgumentAndCrLf) {
  const struct {
    int index;
    std::string argument;
    std::string line;
  } cases[] = {
      {kFtpUser, "vellouser", "USER vellouser\r\n"},
      {kFtpPass, "p@ss word", "PASS p@ss word\r\n"},
      {kFtpSize, "_tmp_7_abc_100", "SIZE _tmp_7_abc_100\r\n"},
      {kFtpType, "I", "TYPE I\r\n"},
      {kFtpRest, "1048576", "REST 1048576\r\n"},
      {kFtpPasv, "", "PASV\r\n"},
      {kFtpStor, "up/a b", "STOR up/a b\r\n"},
      {kFtpRetr, "x", "RETR x\r\n"},
      {kFtpRnfr, "a", "RNFR a\r\n"},
      {kFtpRnto, "b", "RNTO b\r\n"},
      {kFtpNoop, "", "NOOP\r\n"},
      {kFtpQuit, "", "QUIT\r\n"},
      {kFtpMkd, "d", "MKD d\r\n"},
      {kFtpCwd, "d", "CWD d\r\n"},
      {kFtpDele, "f", "DELE f\r\n"},
  };
  for (const auto& c : cases) {
    const auto line = BuildFtpCommand(c.index, c.argument);
    // ASSERT rather than EXPECT, because the next line dereferences the result and an empty one
    // must stop the test first.
    ASSERT_TRUE(line) << c.index;
    EXPECT_EQ(*line, c.line);
  }
}

TEST(FtpCommandTest, RefusesWhatCouldEndTheLineOrChangeTheCommand) {
  const struct {
    int index;
    std::string argument;
  } cases[] = {
      {kFtpStor, "name\r\nDELE other"},
      {kFtpStor, "name\nDELE other"},
      {kFtpRnto, "name\r"},
      {kFtpUser, "user\0x"s},
      {kFtpPass, "\n"},
      {kFtpPasv, "x"},  // a verb without an argument stays without one
      {kFtpQuit, " "},
      {-1, ""},
      {kFtpCommandCount, ""},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(BuildFtpCommand(c.index, c.argument)) << c.index << " " << c.argument;
  }
  EXPECT_TRUE(IsSafeFtpArgument("ä ö/x y"));
  // The s suffix keeps the NUL byte inside the string; a plain literal would end at it and the
  // test would pass on "a".
  EXPECT_FALSE(IsSafeFtpArgument("a\0b"s));
}

}  // namespace
