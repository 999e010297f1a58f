// The Updater's way to the launcher's local web server: finding the port it
// listens on among the ports it may have taken, and posting the result of an
// upload-list request to "/_filelist".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace updater {

// The first of `ports` on 127.0.0.1 where the launcher answers its JSONP connect
// call; nothing when none does. Each port gets at most `timeoutMs`.
std::optional<uint16_t> FindLauncherPort(const std::vector<uint16_t>& ports, long timeoutMs = 1500);

// Posts "id=<serial>&result=<result>" to http://127.0.0.1:<port>/_filelist; true
// when the launcher answered 200 with the body "OK".
bool PostFileListResult(uint16_t port, long serial, const std::string& result, std::string* error,
                        long timeoutMs = 5000);

// Whether `result` can travel as the value of that body: not empty, and no "&",
// "=", line break or other control character, which would change its fields.
bool IsPostableResult(const std::string& result);

}  // namespace updater
