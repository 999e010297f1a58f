/*
 * Checks LauncherUnitText, which builds a systemd service unit for the launcher from an absolute
 * executable path and optional environment entries, and gives an empty result when these cannot be
 * written as single unit lines. The tests search for keys together with their surrounding
 * newlines, so a key that appears only inside another line does not pass.
 */
#include "launcher/ServiceUnit.h"

#include <gtest/gtest.h>

namespace {

// A stop or restart ends the launcher only: the Updater and the clients it brought
// up for the users live on.
TEST(LauncherUnitTextTest, RunsTheLauncherAsANotifyServiceWhoseStopEndsOnlyItself) {
  const auto text = LauncherUnitText("/opt/vellicore/bin/vellicore-launcher");
  ASSERT_TRUE(text);
  for (const char* line : {"[Service]\n", "\nType=notify\n", "\nExecStart=\"/opt/vellicore/bin/vellicore-launcher\"\n",
                           "\nKillMode=process\n", "\n[Install]\n", "\nWantedBy=multi-user.target\n"}) {
    EXPECT_NE(text->find(line), std::string::npos) << line;
  }
  // With no User= line, the service keeps systemd's default account.
  EXPECT_EQ(text->find("User="), std::string::npos);
}

TEST(LauncherUnitTextTest, QuotesThePathAsOneWordThatSystemdDoesNotExpand) {
  // Inside the quotes, a double quote and a backslash each get a backslash in front, and % is
  // doubled; $HOME is left as written.
  const struct {
    const char* path;
    const char* execStart;
  } cases[] = {
      {"/opt/my dir/launcher", "ExecStart=\"/opt/my dir/launcher\"\n"},
      {"/opt/a\"b/launcher", "ExecStart=\"/opt/a\\\"b/launcher\"\n"},
      {"/opt/a\\b/launcher", "ExecStart=\"/opt/a\\\\b/launcher\"\n"},
      {"/opt/100%/$HOME/launcher", "ExecStart=\"/opt/100%%/$HOME/launcher\"\n"},
  };
  for (const auto& c : cases) {
    const auto text = LauncherUnitText(c.path);
    ASSERT_TRUE(text) << c.path;
    EXPECT_NE(text->find(c.execStart), std::string::npos) << c.path << "\n" << *text;
  }
}

TEST(LauncherUnitTextTest, RefusesPathsAndEntriesThatCannotBeOneUnitLine) {
  EXPECT_FALSE(LauncherUnitText("relative/launcher"));
  EXPECT_FALSE(LauncherUnitText(""));
  // A line break in the path would begin further unit lines, so such a path is refused outright;
  // the same holds for an environment entry.
  EXPECT_FALSE(LauncherUnitText("/opt/x\n[Service]\nExecStartPre=/bin/evil"));
  EXPECT_FALSE(LauncherUnitText("/opt/launcher", {"A=1\nExecStartPre=/bin/evil"}));
  // An entry containing a space stays whole because the entire Environment= assignment is quoted.
  const auto text = LauncherUnitText("/opt/launcher", {"VELLICORE_COMMON_APPDATA=/srv/a b"});
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\nEnvironment=\"VELLICORE_COMMON_APPDATA=/srv/a b\"\n"), std::string::npos);
}

}  // namespace
