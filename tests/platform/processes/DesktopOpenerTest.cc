// The desktop's opener gets its target as one argument of its own, never one it
// would read as an option.
#include "platform/processes/DesktopOpener.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

using Command = std::vector<std::string>;

TEST(DesktopOpenerTest, TheTargetIsOneArgumentAndNeverAnOption) {
  unsetenv("VELLICORE_OPENER");
  const std::string url = "https://example.com/bbs/faq_list.html?a=1&b='2' $(x)";
  EXPECT_EQ(platform::OpenerCommand(url), (Command{"xdg-open", url}));
  EXPECT_EQ(platform::OpenerCommand("/home/u/a b.mkv"), (Command{"xdg-open", "/home/u/a b.mkv"}));
  for (const char* refused : {"", "-x", "--manual"}) EXPECT_TRUE(platform::OpenerCommand(refused).empty()) << refused;
  EXPECT_FALSE(platform::OpenWithDesktop("--help"));
  setenv("VELLICORE_OPENER", "/opt/test/opener", 1);
  EXPECT_EQ(platform::OpenerCommand(url), (Command{"/opt/test/opener", url}));
  unsetenv("VELLICORE_OPENER");
}

}  // namespace
