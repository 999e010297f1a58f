/*
 * Reads the storage account from a configuration file and falls back to the default user.
 */
#include "foundation/ftp/StorageAccount.h"

#include "platform/storage/ConfigFile.h"

StorageAccount LoadStorageAccount(const platform::ConfigFile& config) {
  StorageAccount account;
  account.user = config.Get(kStorageUserKey, kDefaultStorageUser);
  // A user key that is present but empty also gets the default.
  if (account.user.empty()) account.user = kDefaultStorageUser;
  account.password = config.Get(kStoragePasswordKey);
  return account;
}

StorageAccount LoadClientStorageAccount(std::string* error) {
  const auto config = platform::LoadClientConfig(error);
  return config ? LoadStorageAccount(*config) : StorageAccount();
}
