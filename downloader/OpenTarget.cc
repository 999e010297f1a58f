/*
 * Decides whether a file could run as a program, by its execute bits or by its detected type
 * being, or inheriting from, a listed runnable type. SafeOpenTarget uses that to give back the
 * containing folder instead of such a file, and the file itself otherwise.
 */
#include "downloader/OpenTarget.h"

#include <sys/stat.h>

#include <QMimeDatabase>
#include <filesystem>

namespace {

// Types whose "open" runs code: programs, libraries, scripts, launchers and
// installers. A type inherits its parents, so sub-types are caught too.
constexpr const char* kRunnableTypes[] = {
    "application/x-executable",      "application/x-pie-executable", "application/x-sharedlib",
    "application/x-shellscript",     "application/x-desktop",        "application/x-ms-dos-executable",
    "application/x-msdownload",      "application/x-msi",            "application/x-ms-shortcut",
    "application/x-java-archive",    "application/x-java-jnlp-file", "application/vnd.appimage",
    "application/x-appimage",        "application/x-perl",           "text/x-python",
    "text/x-python3",                "application/x-ruby",           "application/x-php",
    "application/javascript",        "text/javascript",              "application/x-csh",
    "application/x-executable-script", "application/x-sh",           "text/x-tcl",
    "application/x-deb",             "application/x-rpm",            "application/x-desktop-entry",
};

}  // namespace

bool CouldRunAsProgram(const std::string& path) {
  struct stat info {};
  // Any of the user, group or other execute bits on a non-directory is enough; a missing file
  // skips to the type check.
  if (stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 && !S_ISDIR(info.st_mode)) {
    return true;
  }
  // MatchDefault looks at both the name and the content when the file can be read.
  const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path), QMimeDatabase::MatchDefault);
  for (const char* runnable : kRunnableTypes) {
    if (type.inherits(QString::fromLatin1(runnable))) return true;
  }
  return false;
}

std::string SafeOpenTarget(const std::string& path) {
  if (!CouldRunAsProgram(path)) return path;
  // For "/home/u/Downloads/setup.sh" this gives "/home/u/Downloads"; a bare name with no folder
  // gives an empty string.
  return std::filesystem::path(path).parent_path().string();
}
