// The login job both clients post at start-up: a new machine key, kept in the
// user's record, with the id, password and the client's mode ("up" or "down").
#pragma once

#include <memory>
#include <string>

#include "foundation/clients/UserInfo.h"
#include "foundation/webapi/WebJobs.h"

std::unique_ptr<_LOGIN_INFO> MakeLoginRequest(_USER_INFO& user, const std::u16string& mode);
