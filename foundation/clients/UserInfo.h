// The login record of both client dialogs: the command line fills id and password,
// the login job the machine key; the download client also keeps its user number and
// sets the logged-in flag.
#pragma once

#include <cstdint>
#include <string>

struct _USER_INFO {
  int32_t loggedIn = 0;
  std::string userId;
  std::string password;
  std::string unused;
  std::string machineKey;
  int32_t reserved[3] = {0, 0, 0};
  int64_t userNumber = 0;  // download client only
};
