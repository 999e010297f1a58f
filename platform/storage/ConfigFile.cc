/*
 * Loads and saves the key=value configuration files. The client and launcher loaders take the path
 * from their environment variable when it is set and non-empty, else from the default. Both go
 * through Read, which opens the file once, checks type, owner and mode on that descriptor, then
 * parses it line by line. Save checks every key and value against the same trimming and splitting
 * rules Read applies, then replaces the file atomically.
 */
#include "platform/storage/ConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/Folders.h"
#include "platform/storage/PrivateFiles.h"

namespace platform {
namespace {

// Strips spaces, tabs and carriage returns at both ends; all-blank input gives an empty view.
// Example: "  a b \r" becomes "a b".
std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r";
  const size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return std::string_view();
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset, so VAR= falls back too.
  return value && *value ? std::string(value) : fallback;
}

bool ReadsBackTheSame(std::string_view text) {
  // The explicit length 3 keeps the NUL inside the set; a plain literal would stop before it. True
  // only when nothing would be trimmed away or split onto another line.
  return Trim(text) == text && text.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos;
}

constexpr char kClientConfigVariable[] = "VELLICORE_CLIENT_CONFIG";
constexpr char kLauncherConfigVariable[] = "VELLICORE_LAUNCHER_CONFIG";

std::optional<ConfigFile> LoadConfigNamedBy(const char* variable, const std::string& defaultPath, std::string* error) {
  const std::string named = EnvOr(variable, std::string());
  // A non-empty variable routes to LoadNamed, where a missing file is an error rather than an
  // empty configuration.
  return named.empty() ? ConfigFile::Load(defaultPath, error) : ConfigFile::LoadNamed(named, variable, error);
}

std::string DefaultClientConfigPath() { return ConfigFolder() + "/client.conf"; }

std::string DefaultLauncherConfigPath() { return "/etc/vellicore/launcher.conf"; }

}  // namespace

std::string ClientConfigPath() { return EnvOr(kClientConfigVariable, DefaultClientConfigPath()); }

std::string LauncherConfigPath() { return EnvOr(kLauncherConfigVariable, DefaultLauncherConfigPath()); }

std::optional<ConfigFile> LoadClientConfig(std::string* error) {
  return LoadConfigNamedBy(kClientConfigVariable, DefaultClientConfigPath(), error);
}

std::optional<ConfigFile> LoadLauncherConfig(std::string* error) {
  return LoadConfigNamedBy(kLauncherConfigVariable, DefaultLauncherConfigPath(), error);
}

std::optional<ConfigFile> ConfigFile::Load(const std::string& path, std::string* error) {
  return Read(path, nullptr, error);
}

std::optional<ConfigFile> ConfigFile::LoadNamed(const std::string& path, const char* variable, std::string* error) {
  return Read(path, variable, error);
}

std::optional<ConfigFile> ConfigFile::Read(const std::string& path, const char* namedBy, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // Only a missing default file counts as an empty configuration; any other open failure is an
    // error.
    if (errno == ENOENT && !namedBy) return ConfigFile();
    if (errno == ENOENT) {
      Fail(error, path + " does not exist (" + namedBy + " names it)");
    } else {
      FailErrno(error, "cannot open " + path);
    }
    return std::nullopt;
  }
  struct stat st {};
  std::string text;
  std::string problem;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem = path + " is not a regular file";
  } else if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    problem = path + " holds secrets: it must belong to this user with mode 0600";
  } else if (!ReadWholeFile(fd, text)) {
    problem = "cannot read " + path;
  }
  close(fd);
  if (!problem.empty()) {
    Fail(error, problem);
    return std::nullopt;
  }

  ConfigFile config;
  std::string_view rest = text;
  for (int lineNumber = 1; !rest.empty(); ++lineNumber) {
    const size_t end = rest.find('\n');
    const std::string_view line = Trim(rest.substr(0, end));
    // Lines are split on \n only; a Windows \r is removed by Trim. The last line needs no final
    // newline.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const size_t equals = line.find('=');
    const std::string_view key = equals == std::string_view::npos ? std::string_view() : Trim(line.substr(0, equals));
    if (key.empty()) {
      Fail(error, path + ": line " + std::to_string(lineNumber) + " is not key=value");
      return std::nullopt;
    }
    // A later duplicate overwrites an earlier one. The value is everything after the first "=",
    // trimmed, so "a = b=c" stores "b=c" under "a".
    config.values_[std::string(key)] = std::string(Trim(line.substr(equals + 1)));
  }
  return config;
}

bool ConfigFile::Save(const std::string& path, const std::map<std::string, std::string>& values,
                      std::string* error) {
  std::string text;
  for (const auto& [key, value] : values) {
    // A key starting with "#" would read back as a comment, and an "=" inside it would move the
    // split point.
    if (key.empty() || key.find('=') != std::string::npos || key.front() == '#' || !ReadsBackTheSame(key)) {
      return Fail(error, "a configuration key cannot be written as key=value");
    }
    if (!ReadsBackTheSame(value)) return Fail(error, "the value of " + key + " cannot be written as key=value");
    // std::map iterates in key order, so the file is always written sorted by key.
    text += key + "=" + value + "\n";
  }
  // Missing parent folders are made first, since the temporary file is created beside `path`.
  return EnsureParentFolder(path, error) && ReplaceFileAtomically(path, text, error);
}

std::string ConfigFile::Get(const std::string& key, const std::string& fallback) const {
  const auto it = values_.find(key);
  // A key present with an empty value gives "", not `fallback`.
  return it == values_.end() ? fallback : it->second;
}

}  // namespace platform
