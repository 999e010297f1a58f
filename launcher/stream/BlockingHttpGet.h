// Two small blocking HTTP/1.0 GET clients for the stream start: the seed file from
// the seed server (with Basic authorization) and the peer lists of the tracker and
// the CDN host. Each call opens its own connection, sends one GET, and reads the
// reply until the server closes. They run on a request worker, so every step is
// bounded: the connect, the whole exchange, the body's size, and the launcher's stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {
class PollableStop;
}

struct HttpGetLimits {
  static constexpr size_t kMaxBody = 4 * 1024 * 1024;

  uint32_t connectTimeoutMs = 5000;    // resolving and connecting
  uint32_t exchangeTimeoutMs = 15000;  // from the connect to the end of the reply
  size_t maxBody = kMaxBody;
  const platform::PollableStop* stop = nullptr;  // ends the call when set
};

// GET `path` from `host` (a first "http://" in it is dropped) at `port`. The body of
// a 200 reply and its length (0 or more), or -1: no connection, a reply that is no
// HTTP or not 200, a body over the limit, a time-out or the stop. `body` is written
// only on success.
int64_t HttpGet(const std::string& host, int port, const std::string& path, std::string& body,
                const HttpGetLimits& limits);

// The same with "Authorization: Basic <authorization>" when `authorization` (the
// Base64 text of user:password) is not empty.
int64_t HttpGetWithBasicAuth(const std::string& host, int port, const std::string& path,
                             const std::string& authorization, std::string& body, const HttpGetLimits& limits);
