/*
 * Builds the login job: a fresh machine id is stored in UTF-8 in the user's record and sent in
 * UTF-16 with the id, password and mode.
 */
#include "foundation/clients/LoginRequest.h"

#include "foundation/MachineIdentity.h"
#include "platform/Utf.h"

std::unique_ptr<_LOGIN_INFO> MakeLoginRequest(_USER_INFO& user, const std::u16string& mode) {
  const std::u16string key = MakeMachineId();
  user.machineKey = platform::Utf16ToUtf8(key);
  auto block = std::make_unique<_LOGIN_INFO>();
  block->id = platform::Utf8ToUtf16(user.userId);
  block->pwd = platform::Utf8ToUtf16(user.password);
  block->mode = mode;
  block->key = key;
  return block;
}
