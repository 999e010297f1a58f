// The configuration files: the values the programs need that no user setting holds
// (service host, storage account, keys, credentials). Two files of one format, the
// clients' (per user) and the launcher's (system-wide). They hold secrets, so a file
// open to other users or owned by someone else is refused, and nothing here ever
// prints or logs a value (error texts name lines, never their content).
//
// Format: one "key=value" a line; spaces around the key and the value are dropped;
// empty lines and lines starting with "#" are skipped; the value is the rest of the
// line after the first "=" (it may hold "=" and "#"); a later line wins over an
// earlier one with the same key.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace platform {

// VELLICORE_CLIENT_CONFIG, else ConfigFolder()/client.conf.
std::string ClientConfigPath();
// VELLICORE_LAUNCHER_CONFIG, else /etc/vellicore/launcher.conf.
std::string LauncherConfigPath();

class ConfigFile;

// The clients' and the launcher's configuration, loaded as Load does, except that a
// file the environment names must exist: a mistyped name must not leave a program
// running without its values. Only the default path may be missing.
std::optional<ConfigFile> LoadClientConfig(std::string* error = nullptr);
std::optional<ConfigFile> LoadLauncherConfig(std::string* error = nullptr);

class ConfigFile {
 public:
  // Reads `path`. A missing file gives an empty configuration. Null, with *error,
  // when the file cannot be read, is not a regular file of this user with no access
  // for group and others (mode 0600 or 0400), or has a line that is not key=value.
  static std::optional<ConfigFile> Load(const std::string& path, std::string* error = nullptr);
  // The same for a file named by the environment variable `variable`: a missing
  // file is an error too.
  static std::optional<ConfigFile> LoadNamed(const std::string& path, const char* variable,
                                             std::string* error = nullptr);

  // Writes `values` to `path` atomically with mode 0600, making missing folders
  // (0700). Refuses a key or value that would not read back the same: an empty key,
  // one with "=" or starting with "#", line breaks or NUL, spaces at either end.
  static bool Save(const std::string& path, const std::map<std::string, std::string>& values,
                   std::string* error = nullptr);

  bool Has(const std::string& key) const { return values_.count(key) != 0; }
  std::string Get(const std::string& key, const std::string& fallback = std::string()) const;
  const std::map<std::string, std::string>& Values() const { return values_; }

 private:
  // `namedBy`: the variable that named the file, which must then exist; null for a
  // default path.
  static std::optional<ConfigFile> Read(const std::string& path, const char* namedBy, std::string* error);

  std::map<std::string, std::string> values_;
};

}  // namespace platform
