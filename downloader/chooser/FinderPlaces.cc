/*
 * Builds and searches the chooser's place list. Build clears everything, then appends in drop-down
 * order the desktop, favourites, the computer, five standard user folders, each mount point that
 * is a folder, and the network. Add puts every entry in all_, and the standard folders and mounts
 * also in computer_; mounts_ keeps the accepted mount paths for IsMountPoint. Find and FindKind
 * return the first match as a pointer into all_, which a later Build invalidates.
 */
#include "downloader/chooser/FinderPlaces.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <algorithm>

#include "platform/Folders.h"

namespace {

QString FolderName(const std::string& path) {
  const QString name = QFileInfo(QString::fromStdString(path)).fileName();
  // The root "/" has an empty file name, so it is shown as its full path.
  return name.isEmpty() ? QString::fromStdString(path) : name;
}

}  // namespace

void CFinderPlaces::Add(FinderPlace place, bool inComputer) {
  all_.push_back(place);
  // Copied into all_ first, then moved into computer_, so both lists hold their own copy.
  if (inComputer) computer_.push_back(std::move(place));
}

void CFinderPlaces::Build(const MountPointSource& mountPoints) {
  all_.clear();
  computer_.clear();
  mounts_.clear();
  const QFileIconProvider icons;
  const auto folderIcon = [&](const std::string& path) {
    const QIcon icon = icons.icon(QFileInfo(QString::fromStdString(path)));
    // Falls back to the generic folder icon when the provider has none for this path.
    return icon.isNull() ? icons.icon(QFileIconProvider::Folder) : icon;
  };
  const std::string home = platform::HomeFolder();

  const std::string desktop = platform::DesktopFolder();
  Add({desktop, QStringLiteral("바탕화면"), kPlaceDesktop, 0, icons.icon(QFileIconProvider::Desktop)}, false);
  // The Favorites folder is no Linux convention; it is listed where a user made one.
  const std::string favorites = home + "/Favorites";
  Add({favorites, QStringLiteral("즐겨찾기"), kPlaceFavorites, 0, icons.icon(QFileIconProvider::Folder)}, false);
  Add({kComputerPlaceKey, QStringLiteral("내 PC"), kPlaceComputer, 0, icons.icon(QFileIconProvider::Computer)}, false);

  struct Standard {
    const char* key;
    const char* fallback;
    int32_t kind;
  };
  const Standard standards[] = {
      {"DOWNLOAD", "Downloads", kPlaceDownloads}, {"DOCUMENTS", "Documents", kPlaceDocuments},
      {"MUSIC", "Music", kPlaceMusic},            {"VIDEOS", "Videos", kPlaceVideos},
      {"PICTURES", "Pictures", kPlacePictures},
  };
  for (const Standard& s : standards) {
    const std::string path = platform::UserDirectory(s.key, s.fallback);
    // Indent 1 marks these as entries under the computer in the drop-down; each standard folder is
    // named after its last path component.
    Add({path, FolderName(path), s.kind, 1, folderIcon(path)}, true);
  }

  for (const std::string& mount : mountPoints ? mountPoints() : std::vector<std::string>{}) {
    // A mount point that is not a folder is skipped entirely and is not added to mounts_, so
    // OnChoose does not accept it either.
    if (!QFileInfo(QString::fromStdString(mount)).isDir()) continue;
    mounts_.push_back(mount);
    Add({mount, QString::fromStdString(mount), kPlaceDrive, 1, icons.icon(QFileIconProvider::Drive)}, true);
  }

  Add({kNetworkPlaceKey, QStringLiteral("네트워크"), kPlaceNetwork, 0, icons.icon(QFileIconProvider::Network)}, false);
}

const FinderPlace* CFinderPlaces::Find(const std::string& path) const {
  // Returns the first exact match, so a standard folder that is also a mount point is found as the
  // standard folder.
  const auto found = std::find_if(all_.begin(), all_.end(), [&](const FinderPlace& p) { return p.path == path; });
  return found == all_.end() ? nullptr : &*found;
}

const FinderPlace* CFinderPlaces::FindKind(int32_t kind) const {
  const auto found = std::find_if(all_.begin(), all_.end(), [&](const FinderPlace& p) { return p.kind == kind; });
  return found == all_.end() ? nullptr : &*found;
}

bool CFinderPlaces::IsMountPoint(const std::string& path) const {
  return std::find(mounts_.begin(), mounts_.end(), path) != mounts_.end();
}
