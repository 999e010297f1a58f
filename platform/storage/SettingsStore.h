// The settings store that stands in for the registry: each key ("Software\vellicore")
// is one JSON object in its own file under ConfigFolder()/settings, whose members are
// the key's values, typed by their JSON kind (a string is a text, an integer a 32-bit
// number). Folders are 0700, files 0600.
//
// Readers need no lock: a writer never changes a file in place but replaces it
// whole (temporary file, fsync, rename). Writers take the key's lock file (flock),
// read the current file, change only the values they write and replace it, so
// values and members they do not write survive, and concurrent writers never lose
// each other's values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace platform {

using SettingValue = std::variant<std::string, int32_t>;
using SettingValues = std::map<std::string, SettingValue>;

class SettingsStore {
 public:
  // `key`: names separated by "\" (or "/"). The folder is read from ConfigFolder() now.
  explicit SettingsStore(const std::string& key);

  // False for an empty key or an empty or "."/".." part.
  bool Valid() const { return !path_.empty(); }
  const std::string& FilePath() const { return path_; }

  bool KeyExists() const;
  // Makes the key with no values when it is missing.
  bool CreateKey(std::string* error = nullptr);

  // Every text and number value of the key, from one consistent read. Members of
  // other kinds are left out. Null when the key is missing, unreadable or corrupt.
  std::optional<SettingValues> ReadAll(std::string* error = nullptr) const;

  // Sets these values (making the key when missing) in one replacement under the
  // key's lock; the key's other members stay as they are. A file that does not
  // parse is kept beside it as "<file>.corrupt" and replaced by the new values.
  bool Write(const SettingValues& values, std::string* error = nullptr);

 private:
  std::string folder_;
  std::string path_;
};

}  // namespace platform
