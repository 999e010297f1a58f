// The download folder the pages show, per local user: remembered in the launcher's
// settings, else the user's XDG download folder, read and made as that user.
#include "launcher/handoff/DownloadFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>

#include "platform/storage/SettingsStore.h"
#include "tests/platform/TempFolderEnv.h"

namespace {

// This is the user that the root-only test acts for; its account comes from a lookup the test
// supplies.
constexpr uid_t kNobody = 65534;

class DownloadFolderTest : public ::testing::Test {
 protected:
  // HOME and XDG_CONFIG_HOME are saved, HOME is pointed into the temporary tree, and
  // XDG_CONFIG_HOME is removed, so the user-dirs file is read from Home()/.config. TearDown
  // restores both values and unsets any that were unset before.
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    // Mode 0755 lets users other than root walk down to the home, which the root-only test needs.
    chmod(env_.Root().c_str(), 0755);
    std::filesystem::create_directories(Home() + "/.config");
    setenv("HOME", Home().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  std::string Home() const { return env_.Root() + "/home"; }
  std::string UserDirs() const { return Home() + "/.config/user-dirs.dirs"; }
  void WriteUserDirs(const std::string& text) const { std::ofstream(UserDirs()) << text; }

  // The folder stored for `user`; empty when none is.
  static std::string Stored(uid_t user) {
    // Reads back the value stored for this user's value name under kDownloadFolderKey; a missing
    // value, or no store at all, gives an empty string.
    const auto values = platform::SettingsStore(kDownloadFolderKey).ReadAll();
    if (!values || !values->count(DownloadFolderValueName(user))) return std::string();
    return std::get<std::string>(values->at(DownloadFolderValueName(user)));
  }
  // Deleting the env's configuration folder forgets every stored folder, so the next call starts
  // again from the user-dirs lookup.
  void ForgetStoredFolders() const { std::filesystem::remove_all(env_.Config()); }

  static uid_t OwnerOf(const std::string& path) {
    // A failed stat returns uid -1, which never equals kNobody.
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
  }

  testing_support::TempFolderEnv env_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DownloadFolderTest, TheLaunchersOwnUserGetsItsXdgDownloadFolderMadeAndRemembered) {
  // With no file, or a file without XDG_DOWNLOAD_DIR, the folder falls back to $HOME/Downloads.
  // $HOME is expanded, a non-ASCII name is kept, and a trailing slash is dropped.
  const struct {
    std::optional<std::string> userDirs;
    std::string folder;
  } cases[] = {
      {std::nullopt, Home() + "/Downloads"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desk\"\n", Home() + "/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n", Home() + "/Téléchargements"},
      {"XDG_DOWNLOAD_DIR=\"" + env_.Root() + "/elsewhere/dl/\"\n", env_.Root() + "/elsewhere/dl"},
  };
  // Each case first clears stored folders and the user-dirs file; otherwise a folder remembered by
  // the previous case would be returned before the file is read.
  for (const auto& c : cases) {
    ForgetStoredFolders();
    std::filesystem::remove(UserDirs());
    if (c.userDirs) WriteUserDirs(*c.userDirs);
    EXPECT_EQ(LauncherDownloadFolder(geteuid()), c.folder);
    EXPECT_TRUE(std::filesystem::is_directory(c.folder)) << c.folder;
    EXPECT_EQ(Stored(geteuid()), c.folder);
  }
  // Remembered: a later change of the XDG settings does not move it.
  WriteUserDirs("XDG_DOWNLOAD_DIR=\"$HOME/moved\"\n");
  EXPECT_EQ(LauncherDownloadFolder(geteuid()), cases[3].folder);
  // The value the launcher's own user has always had is read as it is.
  ForgetStoredFolders();
  // The trailing slash is dropped on reading, so "/srv/downloads/" comes back as "/srv/downloads".
  ASSERT_TRUE(platform::SettingsStore(kDownloadFolderKey).Write({{"rPathBasic_U", std::string("/srv/downloads/")}}));
  EXPECT_EQ(LauncherDownloadFolder(geteuid()), "/srv/downloads");
}

TEST_F(DownloadFolderTest, AsRootAnotherUsersFolderIsReadAndMadeAsThatUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // The home and its .config belong to nobody, so folders made while acting as nobody can be
  // created there.
  ASSERT_EQ(chown(Home().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown((Home() + "/.config").c_str(), kNobody, kNobody), 0);
  const std::string rootOnly = env_.Root() + "/root-only";
  std::filesystem::create_directories(rootOnly);
  // Mode 0700 puts everything below root-only out of nobody's reach: nobody can neither read the
  // planted file nor make a folder there.
  chmod(rootOnly.c_str(), 0700);
  // A root-only file that a link in the user's home points at.
  const std::string secret = rootOnly + "/user-dirs.dirs";
  std::ofstream(secret) << "XDG_DOWNLOAD_DIR=\"" << rootOnly << "/secret\"\n";
  // The lookup knows only nobody, with Home() as its home; every other uid gets no account.
  const LocalAccount nobody{kNobody, kNobody, "nobody", Home()};
  const auto lookup = [&nobody](uid_t uid) {
    return uid == kNobody ? std::optional<LocalAccount>(nobody) : std::nullopt;
  };

  const struct {
    std::function<void()> plant;
    std::string folder;
    bool made;
  } cases[] = {
      {[] {}, Home() + "/Downloads", true},
      {[this] { WriteUserDirs("XDG_DOWNLOAD_DIR=\"$HOME/Films\"\n"); }, Home() + "/Films", true},
      // Where only root could make it: answered, but not made.
      {[&] { WriteUserDirs("XDG_DOWNLOAD_DIR=\"" + rootOnly + "/dl\"\n"); }, rootOnly + "/dl", false},
      // Root could follow the link; the user cannot.
      {[&] { std::filesystem::create_symlink(secret, UserDirs()); }, Home() + "/Downloads", true},
  };
  for (const auto& c : cases) {
    ForgetStoredFolders();
    std::filesystem::remove(UserDirs());
    // Downloads is removed as well, so the directory check reflects this case and not an earlier
    // one.
    std::filesystem::remove_all(Home() + "/Downloads");
    c.plant();
    EXPECT_EQ(LauncherDownloadFolder(kNobody, lookup), c.folder);
    // For the root-only target, the folder is still answered and stored but must not exist, which
    // shows it was not made with root's rights.
    EXPECT_EQ(std::filesystem::is_directory(c.folder), c.made) << c.folder;
    if (c.made) {
      // Ownership by nobody shows the folder was made as that user.
      EXPECT_EQ(OwnerOf(c.folder), kNobody) << c.folder;
    }
    EXPECT_EQ(Stored(kNobody), c.folder);
    // The other user's answer must not be stored under the launcher's own user's value name.
    EXPECT_EQ(Stored(geteuid()), "") << "stored as the launcher's own user's folder";
  }
}

TEST_F(DownloadFolderTest, AUserWithoutAnAccountGetsNoFolder) {
  // The uid is offset from our own, and the lookup finds no account for any uid, so the answer is
  // nullopt and nothing is stored.
  const uid_t stranger = geteuid() + 12345;
  EXPECT_EQ(LauncherDownloadFolder(stranger, [](uid_t) { return std::optional<LocalAccount>(); }), std::nullopt);
  EXPECT_EQ(Stored(stranger), "");
}

}  // namespace
