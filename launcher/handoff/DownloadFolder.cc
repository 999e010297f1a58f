#include "launcher/handoff/DownloadFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include "foundation/SystemHelpers.h"
#include "launcher/LauncherTrace.h"
#include "platform/Folders.h"
#include "platform/storage/PrivateFiles.h"
#include "platform/storage/SettingsStore.h"

namespace {

constexpr char kOwnValueName[] = "rPathBasic_U";

std::string StoredFolder(const platform::SettingsStore& store, const std::string& valueName) {
  const auto values = store.ReadAll();
  if (!values) return std::string();
  const auto found = values->find(valueName);
  if (found == values->end()) return std::string();
  const std::string* text = std::get_if<std::string>(&found->second);
  return text ? *text : std::string();
}

// The launcher's own user: its own XDG settings, as any program of that user reads them.
std::string MakeOwnDefaultFolder() {
  const std::string folder = platform::UserDirectory("DOWNLOAD", "Downloads");
  // A folder that cannot be made is still answered: the page shows where it goes.
  CreateDirectoryTree(folder);
  return folder;
}

// XDG_DOWNLOAD_DIR of a user-dirs.dirs text, else <home>/Downloads.
std::string XdgDownloadFolder(std::string_view userDirs, const std::string& home) {
  const std::string folder = platform::ParseUserDirsValue(userDirs, "DOWNLOAD", home);
  return folder.empty() ? home + "/Downloads" : folder;
}

// Another user's, read and made as that user.
std::optional<std::string> MakeDefaultFolderOf(const LocalAccount& account) {
  std::string folder;
  const bool acted = RunAsAccount(account, [&] {
    std::string userDirs;
    const int fd = open((account.home + "/.config/user-dirs.dirs").c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
      platform::ReadWholeFile(fd, userDirs);
      close(fd);
    }
    folder = XdgDownloadFolder(userDirs, account.home);
    CreateDirectoryTree(folder);
  });
  if (!acted) return std::nullopt;
  return folder;
}

}  // namespace

std::string DownloadFolderValueName(uid_t user) {
  return user == geteuid() ? kOwnValueName : std::string(kOwnValueName) + "." + std::to_string(user);
}

std::optional<std::string> LauncherDownloadFolder(uid_t user, const AccountLookup& lookup) {
  platform::SettingsStore store(kDownloadFolderKey);
  const std::string valueName = DownloadFolderValueName(user);
  std::string folder = StoredFolder(store, valueName);
  if (folder.empty()) {
    if (user == geteuid()) {
      folder = MakeOwnDefaultFolder();
    } else {
      const std::optional<LocalAccount> account = lookup(user);
      const std::optional<std::string> made = account ? MakeDefaultFolderOf(*account) : std::nullopt;
      if (!made) {
        Trace("Download folder: user %u cannot be acted for", static_cast<unsigned>(user));
        return std::nullopt;
      }
      folder = *made;
    }
    // A folder that cannot be stored is still answered.
    store.Write({{valueName, folder}});
  }
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}
