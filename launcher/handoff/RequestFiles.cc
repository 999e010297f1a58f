#include "launcher/handoff/RequestFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "foundation/SystemHelpers.h"
#include "launcher/Codecs.h"
#include "launcher/LauncherJson.h"
#include "platform/storage/PrivateFiles.h"

namespace {

constexpr mode_t kSharedFolderMode = S_ISVTX | S_IRWXU | S_IWGRP | S_IXGRP | S_IWOTH | S_IXOTH;  // 1733
constexpr mode_t kPrivateFolderMode = S_IRWXU;                                                   // 0700
constexpr int kCreateAttempts = 3;

std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The elements of a list field as texts (a number as its digits); other values and
// a field that is not a list give nothing.
Json::Value TextList(const Json::Value& plain, const char* key, bool hexDecode) {
  Json::Value list(Json::arrayValue);
  const Json::Value* field = plain.isObject() ? plain.find(key, key + std::strlen(key)) : nullptr;
  if (!field || !field->isArray()) return list;
  for (const Json::Value& item : *field) {
    std::string text;
    if (item.isString()) {
      text = item.asString();
    } else if (item.isIntegral()) {
      text = item.asString();
    } else {
      continue;
    }
    list.append(hexDecode ? HexDecode(text) : text);
  }
  return list;
}

}  // namespace

bool PrepareRequestFolder(const std::string& folder, std::string* error) {
  if (folder.empty()) return platform::Fail(error, "no request folder");
  const std::string parent = ParentOf(folder);
  if (!CreateDirectoryTree(parent)) return platform::FailErrno(error, "cannot make " + parent);
  const bool root = geteuid() == 0;
  const mode_t mode = root ? kSharedFolderMode : kPrivateFolderMode;
  if (mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return platform::FailErrno(error, "cannot make " + folder);
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) return platform::FailErrno(error, "cannot read " + folder);
  if (!S_ISDIR(info.st_mode)) return platform::Fail(error, folder + " is not a folder");
  if (info.st_uid != geteuid()) return platform::Fail(error, folder + " belongs to another user");
  if ((info.st_mode & 07777) != mode && chmod(folder.c_str(), mode) != 0) {
    return platform::FailErrno(error, "cannot set the mode of " + folder);
  }
  return true;
}

namespace {

// Moves whatever stands at `path` (a folder another user made under a request file's
// name, which unlink cannot remove) to a random name beside it, so it blocks nothing.
bool MoveAside(const std::string& path) {
  if (errno != EISDIR && errno != EPERM) return false;
  std::random_device random;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const std::string aside = path + ".removed-" + std::to_string(random()) + std::to_string(random());
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

bool WriteRequestFile(const std::string& path, std::string_view text, const std::optional<FileOwner>& owner,
                      std::string* error) {
  int fd = -1;
  // In a shared folder another user may put a file of that name back between the
  // removal and the creation; the creation then fails rather than use it.
  for (int attempt = 0; attempt < kCreateAttempts && fd < 0; ++attempt) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT && !MoveAside(path)) {
      return platform::FailErrno(error, "cannot remove " + path);
    }
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return platform::FailErrno(error, "cannot create " + path);
  }
  if (fd < 0) return platform::Fail(error, "cannot create " + path + ": it keeps coming back");
  bool ok = fchmod(fd, 0600) == 0;
  if (ok && owner && geteuid() == 0 && owner->uid != 0) ok = fchown(fd, owner->uid, owner->gid) == 0;
  if (!ok) {
    const int saved = errno;
    close(fd);
    unlink(path.c_str());
    errno = saved;
    return platform::FailErrno(error, "cannot hand " + path + " to its reader");
  }
  std::string bytes(text);
  bytes.push_back('\0');
  ok = platform::WriteWholeBuffer(fd, bytes);
  const int saved = errno;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    errno = saved;
    unlink(path.c_str());
    return platform::FailErrno(error, "cannot write " + path);
  }
  return true;
}

std::string DownloadRequestJson(const Json::Value& plain) {
  // The layout the clients have always been given, with every value escaped.
  std::string text = "{  ";
  text += WriteJson(Json::Value("board_idx"));
  text += ":";
  text += WriteJson(TextList(plain, "down_list", true));
  text += ",  ";
  text += WriteJson(Json::Value("purchase_idx"));
  text += ":";
  text += WriteJson(TextList(plain, "my_purchase_idx", false));
  text += "}";
  return text;
}

std::string UploadRequestText(const Json::Value& plain) {
  const std::optional<std::string> list = ReadTextField(plain, "up_list");
  return list ? *list : std::string();
}
