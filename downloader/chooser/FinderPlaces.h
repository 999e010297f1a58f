// The places of the folder chooser: the drop-down's entries in order (desktop,
// favourites, the computer with the user's standard folders and the mounted file
// systems below it, the network) and the look-ups the chooser makes among them.
#pragma once

#include <QIcon>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Kinds of places.
enum FinderPlaceKind : int32_t {
  kPlaceDesktop = 0,
  kPlaceFavorites = 1,
  kPlaceComputer = 2,
  kPlaceNetwork = 3,
  kPlaceDownloads = 4,
  kPlaceDocuments = 5,
  kPlaceMusic = 6,
  kPlacePictures = 8,
  kPlaceVideos = 9,  // also every mounted file system
  kPlaceDrive = 9,
};

inline constexpr char kComputerPlaceKey[] = "my_pc";
inline constexpr char kNetworkPlaceKey[] = "my_network";

struct FinderPlace {
  std::string path;  // a folder, or one of the keys above
  QString displayName;
  int32_t kind = kPlaceDesktop;
  int indent = 0;  // 1 below the computer
  QIcon icon;
};

// Where the chooser learns the mounted file systems; replaced in tests.
using MountPointSource = std::function<std::vector<std::string>()>;

class CFinderPlaces {
 public:
  // Builds every place for the present user: XDG folders, home, and the folders
  // among the mount points.
  void Build(const MountPointSource& mountPoints);

  // Every drop-down entry, in drop-down order.
  const std::vector<FinderPlace>& All() const { return all_; }
  // The entries of the computer view: the standard folders and the mount points.
  const std::vector<FinderPlace>& Computer() const { return computer_; }

  // The first place whose path is exactly `path`, or null.
  const FinderPlace* Find(const std::string& path) const;
  // The first place of a kind, or null.
  const FinderPlace* FindKind(int32_t kind) const;
  // Whether `path` is a mounted file system among the places.
  bool IsMountPoint(const std::string& path) const;

 private:
  void Add(FinderPlace place, bool inComputer);

  std::vector<FinderPlace> all_;
  std::vector<FinderPlace> computer_;
  std::vector<std::string> mounts_;
};
