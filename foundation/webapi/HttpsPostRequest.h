// One request to the service's web API over HTTPS: a POST of form text, or a GET
// when there is no body, answered with the whole reply body. Certificate and host
// checks are always on, revocation checks (a CRL file, a stapled OCSP answer) when
// the settings ask for them; the proxy comes from the environment; redirects are
// followed to https only. All calls of a process share one in-memory cookie store
// (the login's session cookie carries the user to the later calls); it is never
// written to disk. Calls on different threads are independent.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/webapi/WebApiSettings.h"

// Lets another thread end a running request, at once or after a grace period.
class HttpsCancel {
 public:
  void CancelNow() { CancelAfter(0); }
  // A request still running `graceMs` from now is aborted then.
  void CancelAfter(uint32_t graceMs);
  bool IsDue() const;

 private:
  std::atomic<uint32_t> deadline_{0};
  std::atomic<bool> armed_{false};
};

// The largest reply accepted; a longer one fails the call instead of filling memory.
inline constexpr size_t kMaxWebApiReplyBytes = 64u << 20;

// Sends `body` (form text) as a POST, or a GET when it is empty, to `path` (with its
// query) on the settings' host. True when the server answered, whatever its status,
// with `reply` set to the complete body (std::string keeps a zero byte after it).
// False, `reply` untouched and one "Failed call to ..." line on standard output, when
// the settings or the path are unusable, the connection or the certificate check
// fails, a time-out or `cancel` ends it, or the reply arrives incomplete.
bool HttpsPostRequest(const WebApiSettings& settings, std::string_view path, std::string_view body,
                      std::string& reply, const HttpsCancel* cancel = nullptr);

// Forgets every cookie of the shared store (a new session).
void ClearHttpsCookies();
