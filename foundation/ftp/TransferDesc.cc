#include "foundation/ftp/TransferDesc.h"

#include <algorithm>

void _TRANSFER_DESC::Release() {
  // Volatile stores, so the wipe is not dropped as a dead store before the free.
  volatile char* secret = password.data();
  for (size_t i = 0; i < password.size(); ++i) secret[i] = 0;
  for (std::string* text : {&localPath, &remoteName, &serverAddress, &user, &password}) {
    text->clear();
    text->shrink_to_fit();
  }
}
