#include "launcher/handoff/DownloadFolder.h"

#include "foundation/SystemHelpers.h"
#include "launcher/LauncherSystemHelpers.h"
#include "platform/storage/SettingsStore.h"

namespace {

std::string StoredFolder(platform::SettingsStore& store) {
  const auto values = store.ReadAll();
  if (!values) return std::string();
  const auto found = values->find(kDownloadFolderValue);
  if (found == values->end()) return std::string();
  const std::string* text = std::get_if<std::string>(&found->second);
  return text ? *text : std::string();
}

}  // namespace

std::string ChooseDefaultDownloadFolder(const std::vector<std::string>& mountPoints,
                                        const std::function<uint64_t(const std::string&)>& freeBytes) {
  const std::string* best = nullptr;
  uint64_t bestFree = 0;
  for (const std::string& mount : mountPoints) {
    const uint64_t free = freeBytes(mount);
    if (!best || free > bestFree) {
      best = &mount;
      bestFree = free;
    }
  }
  if (!best) return std::string();
  std::string folder = *best;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + "Download/";
}

std::string LauncherDownloadFolder() {
  platform::SettingsStore store(kDownloadFolderKey);
  std::string folder = StoredFolder(store);
  if (folder.empty()) {
    folder = ChooseDefaultDownloadFolder(ListLocalDrives(), QueryDriveFreeBytes);
    if (!folder.empty()) {
      CreateDirectoryTree(folder);
      // A folder that cannot be stored is still answered.
      store.Write({{kDownloadFolderValue, folder}});
    }
  }
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}
