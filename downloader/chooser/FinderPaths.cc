/*
 * Plain string and folder helpers for the chooser. Paths are absolute and separated by "/", and
 * place keys such as "my_pc" fail their folder tests.
 */
#include "downloader/chooser/FinderPaths.h"

#include <QDir>
#include <QFileInfo>

namespace finder {

std::vector<QString> ListSubFolders(const std::string& folder) {
  // A relative path or a place key is rejected before any disk access.
  if (folder.empty() || folder.front() != '/') return {};
  // Qt counts names starting with "." as hidden on this system; they stay out.
  const QDir dir(QString::fromStdString(folder));
  const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  return {names.begin(), names.end()};
}

std::string JoinPath(const std::string& folder, const QString& name) {
  std::string joined = folder;
  // "/" joined with "home" gives "/home"; "/home/u" joined with "a" gives "/home/u/a".
  if (joined.empty() || joined.back() != '/') joined += '/';
  return joined + name.toStdString();
}

std::string WithoutTrailingSlash(const std::string& path) {
  // Removes only one slash: "/a//" becomes "/a/", and "/" stays "/".
  if (path.size() > 1 && path.back() == '/') return path.substr(0, path.size() - 1);
  return path;
}

std::string ParentFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // "/home" gives "/", "/home/u/a" gives "/home/u", and "my_pc" gives an empty string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsExistingFolder(const std::string& path) {
  return !path.empty() && path.front() == '/' && QFileInfo(QString::fromStdString(path)).isDir();
}

}  // namespace finder
