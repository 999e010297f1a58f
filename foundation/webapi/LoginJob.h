// The login job (600) of both clients: posts the user's id, password, client mode
// and client key, and reads whether the service let the user in.
#pragma once

#include "foundation/webapi/WebJobs.h"

// Sets result (LOGIN_OK with user_no, LOGIN_REFUSED, or LOGIN_FAILED when the request
// failed or the reply is not a JSON object). Answered with WM_LOGIN_RESULT.
void AuthLogin(const WebJobContext& context, _LOGIN_INFO& block);
