/*
 * Tests the folder lookups. Each folder comes from its VELLICORE_ variable when set, otherwise
 * from an XDG variable or a fixed default, with trailing slashes trimmed. XDG user directories are
 * read from user-dirs.dirs, and mount points from mounts-table text. ScopedEnv changes variables
 * for one test and restores them when it leaves scope.
 */
#include "platform/Folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Sets or clears environment variables for one test and restores them after.
class ScopedEnv {
 public:
  // Before each change it saves whether the variable existed, so a variable that was unset is
  // unset again rather than set to empty.
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::string(old) : std::string(), old != nullptr});
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // Restoring in reverse means a variable set twice ends with the value it had before its first
    // Set.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had) {
        setenv(it->name, it->value.c_str(), 1);
      } else {
        unsetenv(it->name);
      }
    }
  }

 private:
  struct Saved {
    // Points at the caller's string, which must outlive the ScopedEnv; string literals do.
    const char* name;
    std::string value;
    bool had;
  };
  std::vector<Saved> saved_;
};

TEST(FoldersTest, EnvironmentOverridesAndDefaults) {
  ScopedEnv env;
  env.Set("VELLICORE_COMMON_APPDATA", nullptr);
  env.Set("VELLICORE_PROGRAM_FILES", nullptr);
  env.Set("VELLICORE_RUNTIME_DIR", nullptr);
  env.Set("VELLICORE_CONFIG_DIR", nullptr);
  env.Set("VELLICORE_PROGRAM_DIR", nullptr);
  env.Set("XDG_RUNTIME_DIR", nullptr);
  env.Set("XDG_CONFIG_HOME", nullptr);
  // With the rest cleared, the results are the built-in defaults, built on HOME and the user id.
  env.Set("HOME", "/home/someone");
  EXPECT_EQ(platform::CommonAppDataFolder(), "/var/lib/vellicore");
  EXPECT_EQ(platform::ProgramFilesFolder(), "/opt/vellicore");
  EXPECT_EQ(platform::RuntimeFolder(), "/tmp/vellicore-" + std::to_string(getuid()));
  EXPECT_EQ(platform::ConfigFolder(), "/home/someone/.config/vellicore");
  const std::string exe = platform::ExecutablePath();
  // The program folder defaults to the directory of the running executable.
  EXPECT_EQ(platform::ProgramFolder(), exe.substr(0, exe.rfind('/')));

  env.Set("XDG_RUNTIME_DIR", "/run/user/1000/");
  env.Set("XDG_CONFIG_HOME", "/cfg");
  // The trailing slash of XDG_RUNTIME_DIR does not double the separator.
  EXPECT_EQ(platform::RuntimeFolder(), "/run/user/1000/vellicore");
  EXPECT_EQ(platform::ConfigFolder(), "/cfg/vellicore");

  env.Set("VELLICORE_COMMON_APPDATA", "/tmp/t/data/");
  env.Set("VELLICORE_RUNTIME_DIR", "/tmp/t/run");
  env.Set("VELLICORE_CONFIG_DIR", "/tmp/t/cfg");
  env.Set("VELLICORE_PROGRAM_DIR", "/tmp/t/bin");
  env.Set("VELLICORE_PROGRAM_FILES", "/tmp/t/opt");
  // The overrides beat the XDG values set above, and /tmp/t/data/ loses its trailing slash.
  EXPECT_EQ(platform::CommonAppDataFolder(), "/tmp/t/data");
  EXPECT_EQ(platform::RuntimeFolder(), "/tmp/t/run");
  EXPECT_EQ(platform::ConfigFolder(), "/tmp/t/cfg");
  EXPECT_EQ(platform::ProgramFolder(), "/tmp/t/bin");
  EXPECT_EQ(platform::ProgramFilesFolder(), "/tmp/t/opt");
}

TEST(FoldersTest, ReadsXdgUserDirectories) {
  const std::string text =
      "# comment\n"
      "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
      "  XDG_DOWNLOAD_DIR=\"/data/dl/\"\n"
      "XDG_MUSIC_DIR=broken\n";
  // $HOME becomes the given home, indented lines are read, and comments are skipped. A value
  // without quotes, or a missing key, gives empty.
  EXPECT_EQ(platform::ParseUserDirsValue(text, "DESKTOP", "/home/u"), "/home/u/Bureau");
  EXPECT_EQ(platform::ParseUserDirsValue(text, "DOWNLOAD", "/home/u"), "/data/dl");
  EXPECT_EQ(platform::ParseUserDirsValue(text, "MUSIC", "/home/u"), "");
  EXPECT_EQ(platform::ParseUserDirsValue(text, "VIDEOS", "/home/u"), "");

  ScopedEnv env;
  char dir[] = "/tmp/foldersXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string cfg = dir;
  FILE* f = fopen((cfg + "/user-dirs.dirs").c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(text.c_str(), f);
  fclose(f);
  env.Set("XDG_CONFIG_HOME", dir);
  env.Set("HOME", "/home/u");
  env.Set("VELLICORE_DESKTOP_DIR", nullptr);
  EXPECT_EQ(platform::DesktopFolder(), "/home/u/Bureau");
  // PICTURES is absent from the file, so the fallback name is joined to HOME.
  EXPECT_EQ(platform::UserDirectory("PICTURES", "Pictures"), "/home/u/Pictures");
  env.Set("VELLICORE_DESKTOP_DIR", "/tmp/desk");
  // VELLICORE_DESKTOP_DIR wins over the user-dirs file.
  EXPECT_EQ(platform::DesktopFolder(), "/tmp/desk");
  unlink((cfg + "/user-dirs.dirs").c_str());
  rmdir(dir);
}

TEST(FoldersTest, MountPointsAreRealFileSystemsUnescaped) {
  const std::string mounts =
      "proc /proc proc rw 0 0\n"
      "/dev/vda / ext4 rw 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "/dev/sdb1 /media/USB\\040Stick vfat rw 0 0\n"
      "/dev/vda /bind ext4 rw 0 0\n"
      "/dev/vda / ext4 rw 0 0\n";
  // The proc and tmpfs entries are left out, \040 becomes a space, and / listed twice appears
  // once, in first-seen order.
  EXPECT_EQ(platform::ParseMountPoints(mounts), (std::vector<std::string>{"/", "/media/USB Stick", "/bind"}));
  // The mount table of the machine running the test must yield at least one entry.
  EXPECT_FALSE(platform::MountPoints().empty());
}

}  // namespace
