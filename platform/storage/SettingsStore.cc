/*
 * Keeps each settings key as a JSON object in its own file under the settings folder. The
 * constructor turns the key into one escaped file name. ReadAll opens that file without following
 * links, accepts only our own single-link regular file, and converts its string and integer
 * members. Write takes the key's flock, rereads the file under the lock, merges in the given
 * values and replaces the file atomically.
 */
#include "platform/storage/SettingsStore.h"

#include <fcntl.h>
#include <json/json.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/Folders.h"
#include "platform/storage/PrivateFiles.h"

namespace platform {
namespace {

constexpr auto kLockWait = std::chrono::seconds(10);

// One file name per key: the parts joined by "%5C", every byte outside
// [A-Za-z0-9._-] as %XX, so two keys never share a file.
std::string FileNameForKey(const std::string& key) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string name;
  size_t start = 0;
  // Each part runs up to the next "\" or "/". After the last part, start is size+1 and the loop
  // ends. An empty key or a trailing separator gives an empty part and is rejected.
  while (start <= key.size()) {
    size_t end = key.find_first_of("\\/", start);
    if (end == std::string::npos) end = key.size();
    const std::string part = key.substr(start, end - start);
    // One empty, "." or ".." part rejects the whole key, so doubled separators do too.
    if (part.empty() || part == "." || part == "..") return std::string();
    // "%" is itself escaped inside parts, so "%5C" between parts cannot be confused with a part's
    // own bytes. Example: "Software\App" becomes "Software%5CApp.json". "/" and "\" both become
    // %5C, so "a/b" and "a\b" share one file.
    if (!name.empty()) name += "%5C";
    for (const unsigned char c : part) {
      const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '_' || c == '-';
      if (plain) {
        name.push_back(static_cast<char>(c));
      } else {
        name += '%';
        name += kHex[c >> 4];
        // Each byte outside the plain set becomes "%" plus two uppercase hex digits; a space
        // becomes %20.
        name += kHex[c & 15];
      }
    }
    start = end + 1;
  }
  // The 200-byte limit applies to the escaped name before ".json" is added.
  return name.size() > 200 ? std::string() : name + ".json";
}

bool ParseObject(const std::string& text, Json::Value& out) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  // Valid JSON that is not an object also counts as a failure.
  return reader->parse(text.data(), text.data() + text.size(), &out, &errors) && out.isObject();
}

std::string Serialize(const Json::Value& document) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, document) + "\n";
}

enum class FileState { kMissing, kRead, kRefused };

// Reads the key's file without following links; only a regular file of ours counts.
FileState ReadKeyFile(const std::string& path, std::string& text, std::string* error) {
  // O_NOFOLLOW makes a link at the path fail to open. That is reported as refused, not as missing.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return FileState::kMissing;
    FailErrno(error, "cannot open " + path);
    return FileState::kRefused;
  }
  std::string why;
  bool ok = IsOwnedRegularFile(fd, &why);
  if (!ok) {
    Fail(error, path + ": " + why);
  } else if (!ReadWholeFile(fd, text)) {
    ok = FailErrno(error, "cannot read " + path);
  }
  close(fd);
  return ok ? FileState::kRead : FileState::kRefused;
}

// Holds the key's lock file, waiting a bounded time for another writer.
class KeyLock {
 public:
  KeyLock(const std::string& path, std::string* error) {
    // The lock lives in its own ".lock" file because the data file's inode is replaced on every
    // write, and a lock held on it would no longer guard the name.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
      FailErrno(error, "cannot open " + path);
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    // Non-blocking attempts every 2 ms, up to kLockWait, keep a stuck writer from blocking the
    // caller indefinitely.
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > deadline) {
        FailErrno(error, "cannot lock " + path);
        close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    fd_ = fd;
  }
  ~KeyLock() {
    if (fd_ >= 0) close(fd_);
  }
  KeyLock(const KeyLock&) = delete;
  KeyLock& operator=(const KeyLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

SettingsStore::SettingsStore(const std::string& key) : folder_(ConfigFolder() + "/settings") {
  const std::string name = FileNameForKey(key);
  if (!name.empty()) path_ = folder_ + "/" + name;
}

bool SettingsStore::KeyExists() const {
  struct stat st {};
  // lstat is used, so a symbolic link at the path does not count as an existing key.
  return Valid() && lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// For a missing key, Write with an empty map stores "{}".
bool SettingsStore::CreateKey(std::string* error) { return KeyExists() || Write({}, error); }

std::optional<SettingValues> SettingsStore::ReadAll(std::string* error) const {
  if (!Valid()) {
    Fail(error, "bad settings key");
    return std::nullopt;
  }
  std::string text;
  switch (ReadKeyFile(path_, text, error)) {
    case FileState::kMissing:
      Fail(error, "no settings key " + path_);
      return std::nullopt;
    case FileState::kRefused:
      return std::nullopt;
    case FileState::kRead:
      break;
  }
  Json::Value document;
  if (!ParseObject(text, document)) {
    Fail(error, path_ + " is not a JSON object");
    return std::nullopt;
  }
  SettingValues values;
  for (const auto& name : document.getMemberNames()) {
    const Json::Value& value = document[name];
    if (value.isString()) {
      values[name] = value.asString();
    } else if (value.isInt()) {
      // isInt accepts any integer that fits int32. Larger unsigned values that fit 32 bits are
      // reinterpreted. Example: 4294967295 reads back as -1. Booleans, fractions, larger numbers,
      // arrays and objects are left out.
      values[name] = static_cast<int32_t>(value.asInt());
    } else if (value.isUInt()) {
      // A number written as unsigned 32 bits reads back as the same bits.
      values[name] = static_cast<int32_t>(value.asUInt());
    }
  }
  return values;
}

bool SettingsStore::Write(const SettingValues& values, std::string* error) {
  if (!Valid()) return Fail(error, "bad settings key");
  // The lock file is created in folder_, so both folders must exist and be private before locking.
  if (!EnsurePrivateFolder(ConfigFolder(), error) || !EnsurePrivateFolder(folder_, error)) return false;
  KeyLock lock(path_ + ".lock", error);
  if (!lock.Held()) return false;

  Json::Value document(Json::objectValue);
  std::string text;
  // The file is reread under the lock, so values another writer stored since our last read are
  // kept.
  switch (ReadKeyFile(path_, text, error)) {
    case FileState::kRefused:
      return false;
    case FileState::kMissing:
      break;
    case FileState::kRead:
      if (!ParseObject(text, document)) {
        // The text that does not parse is moved to ".corrupt" before the replacement below, so its
        // content is not lost.
        rename(path_.c_str(), (path_ + ".corrupt").c_str());
        document = Json::Value(Json::objectValue);
      }
      break;
  }
  for (const auto& [name, value] : values) {
    if (const auto* number = std::get_if<int32_t>(&value)) {
      document[name] = Json::Value(static_cast<Json::Int>(*number));
    } else {
      document[name] = Json::Value(std::get<std::string>(value));
    }
  }
  // `lock` is released when it goes out of scope, after the replacement is in place.
  return ReplaceFileAtomically(path_, Serialize(document), error);
}

}  // namespace platform
