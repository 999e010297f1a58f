// The storage account of the FTP transfers, shared by the upload client and the
// download worker. It lives in the clients' configuration file only: never on a
// command line, never printed or logged.
#pragma once

#include <string>

namespace platform {
class ConfigFile;
}

inline constexpr char kStorageUserKey[] = "storage_ftp_user";
inline constexpr char kStoragePasswordKey[] = "storage_ftp_password";
inline constexpr char kDefaultStorageUser[] = "vellouser";

struct StorageAccount {
  std::string user = kDefaultStorageUser;
  std::string password;  // no default: it comes with the installation
};

StorageAccount LoadStorageAccount(const platform::ConfigFile& config);

// The account in the clients' configuration file (ClientConfigPath()). When the file
// cannot be used, the defaults, with *error saying why (never a value).
StorageAccount LoadClientStorageAccount(std::string* error = nullptr);
