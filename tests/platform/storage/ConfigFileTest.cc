/*
 * Tests platform::ConfigFile, which loads key=value text files into a map and saves maps back, and
 * the client and launcher loaders that take its path from a default or an environment variable.
 * Each test runs in a TempFolderEnv, writes files with Plant and checks parsing rules, error text,
 * the owner and mode checks on load, the modes Save leaves, and when a missing file is an error.
 */
#include "platform/storage/ConfigFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include "tests/platform/TempFolderEnv.h"

namespace {

using platform::ConfigFile;
using Values = std::map<std::string, std::string>;

// Writes `text` as a configuration file with the given mode.
std::string Plant(const std::string& path, const std::string& text, mode_t mode = 0600) {
  // The temporary ofstream is closed at the end of this statement, so the chmod applies to the
  // finished file.
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
  return path;
}

TEST(ConfigFileTest, ReadsKeyValueLines) {
  testing_support::TempFolderEnv env;
  struct Case {
    const char* text;
    Values expected;
  };
  // Blank and comment lines are skipped, spaces and a trailing \r around key and value are
  // trimmed, only the first '=' splits so a value may hold '=' and '#', an empty value is kept,
  // and a repeated key keeps its last value.
  const std::vector<Case> cases = {
      {"", {}},
      {"# only a comment\n\n   \n", {}},
      {"host=api.example.test\nport=443\n", {{"host", "api.example.test"}, {"port", "443"}}},
      {"  key  =  spaced value  \r\n", {{"key", "spaced value"}}},
      {"password=a=b#c d\n", {{"password", "a=b#c d"}}},
      {"empty=\n", {{"empty", ""}}},
      {"key=first\nkey=second", {{"key", "second"}}},
      {"  # indented comment\nk=v\n", {{"k", "v"}}},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto config = ConfigFile::Load(Plant(env.Root() + "/case.conf", c.text), &error);
    ASSERT_TRUE(config) << c.text << ": " << error;
    EXPECT_EQ(config->Values(), c.expected) << c.text;
  }
  const auto config = ConfigFile::Load(Plant(env.Root() + "/get.conf", "a=1\n"));
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->Has("a"));
  EXPECT_EQ(config->Get("a"), "1");
  EXPECT_FALSE(config->Has("b"));
  EXPECT_EQ(config->Get("b", "fallback"), "fallback");

  // A file that does not exist loads as an empty configuration.
  const auto missing = ConfigFile::Load(env.Root() + "/missing.conf");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->Values().empty());
}

TEST(ConfigFileTest, ErrorsNeverShowValues) {
  testing_support::TempFolderEnv env;
  for (const std::string text : {"user=u\nhunter2-secret\n", "user=u\n=hunter2-secret\n"}) {
    std::string error;
    EXPECT_FALSE(ConfigFile::Load(Plant(env.Root() + "/bad.conf", text), &error)) << text;
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
  }
}

TEST(ConfigFileTest, RefusesFilesOthersCouldReadOrChange) {
  testing_support::TempFolderEnv env;
  // Each mode grants some group or other bit, and each is refused with an error that mentions
  // 0600.
  for (const mode_t mode : {0644, 0640, 0604, 0620, 0660}) {
    std::string error;
    EXPECT_FALSE(ConfigFile::Load(Plant(env.Root() + "/open.conf", "k=v\n", mode), &error)) << std::oct << mode;
    EXPECT_NE(error.find("0600"), std::string::npos) << error;
  }
  // An owner-only read-only file passes, so the check is on bits beyond the owner's, not on
  // exactly 0600.
  EXPECT_TRUE(ConfigFile::Load(Plant(env.Root() + "/readonly.conf", "k=v\n", 0400)));
  EXPECT_FALSE(ConfigFile::Load(env.Root()));  // a folder

  if (geteuid() == 0) {
    const std::string foreign = Plant(env.Root() + "/foreign.conf", "k=v\n");
    // Only root can give the file to another uid; such a file is refused even at mode 0600.
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(ConfigFile::Load(foreign));
  }
}

TEST(ConfigFileTest, SavesPrivatelyAndReadsBack) {
  testing_support::TempFolderEnv env;
  const std::string path = env.Config() + "/client.conf";
  const Values values = {{"ftp_password", "p=ss#word"}, {"api_host", "api.example.test"}, {"empty", ""}};
  std::string error;
  ASSERT_TRUE(ConfigFile::Save(path, values, &error)) << error;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(env.Config().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const auto config = ConfigFile::Load(path, &error);
  ASSERT_TRUE(config) << error;
  EXPECT_EQ(config->Values(), values);

  // Each map holds something that could not be read back as written: an empty key, a key with '=',
  // a leading '#' or space, a value with a leading space, a newline or a NUL byte.
  const std::vector<Values> unwritable = {
      {{"", "v"}},         {{"a=b", "v"}},        {{"#a", "v"}},      {{" a", "v"}},
      {{"k", " v"}},       {{"k", "v\n"}},        {{"k", "a\nb=c"}},  {{"k", std::string("a\0b", 3)}},
  };
  for (const auto& bad : unwritable) {
    EXPECT_FALSE(ConfigFile::Save(path, bad, &error)) << bad.begin()->first;
  }
  EXPECT_EQ(ConfigFile::Load(path)->Values(), values);  // a refused save leaves the file alone
}

TEST(ConfigFileTest, OnlyTheDefaultFileMayBeMissing) {
  testing_support::TempFolderEnv env;
  const std::string present = Plant(env.Root() + "/present.conf", "k=v\n");
  const std::string absent = env.Root() + "/absent.conf";
  const struct {
    const char* variable;
    std::function<std::optional<ConfigFile>(std::string*)> load;
  } programs[] = {
      {"VELLICORE_CLIENT_CONFIG", [](std::string* error) { return platform::LoadClientConfig(error); }},
      {"VELLICORE_LAUNCHER_CONFIG", [](std::string* error) { return platform::LoadLauncherConfig(error); }},
  };
  for (const auto& program : programs) {
    // A variable naming an existing file loads it; naming a missing one is an error with exactly
    // this message, unlike the default path.
    setenv(program.variable, present.c_str(), 1);
    std::string error;
    const auto named = program.load(&error);
    ASSERT_TRUE(named) << program.variable << ": " << error;
    EXPECT_EQ(named->Get("k"), "v");

    setenv(program.variable, absent.c_str(), 1);
    EXPECT_FALSE(program.load(&error)) << program.variable;
    EXPECT_EQ(error, absent + " does not exist (" + program.variable + " names it)");
    // Unsetting it leaves the default path in force for the check below.
    unsetenv(program.variable);
  }
  // The clients' default path, in the config folder that has no file yet.
  std::string error;
  const auto byDefault = platform::LoadClientConfig(&error);
  ASSERT_TRUE(byDefault) << error;
  EXPECT_TRUE(byDefault->Values().empty());
}

TEST(ConfigFileTest, PathsHaveDefaultsAndEnvironmentOverrides) {
  testing_support::TempFolderEnv env;
  unsetenv("VELLICORE_CLIENT_CONFIG");
  unsetenv("VELLICORE_LAUNCHER_CONFIG");
  EXPECT_EQ(platform::ClientConfigPath(), env.Config() + "/client.conf");
  EXPECT_EQ(platform::LauncherConfigPath(), "/etc/vellicore/launcher.conf");
  setenv("VELLICORE_CLIENT_CONFIG", "/tmp/x/client.conf", 1);
  setenv("VELLICORE_LAUNCHER_CONFIG", "/tmp/x/launcher.conf", 1);
  EXPECT_EQ(platform::ClientConfigPath(), "/tmp/x/client.conf");
  EXPECT_EQ(platform::LauncherConfigPath(), "/tmp/x/launcher.conf");
  unsetenv("VELLICORE_CLIENT_CONFIG");
  unsetenv("VELLICORE_LAUNCHER_CONFIG");
}

}  // namespace
