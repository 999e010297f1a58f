// Reading the player's stream query: exactly the three parameters file, ip and port
// ("file=77_1000&ip=10.0.0.5&port=8080"), each checked before any peer is contacted,
// since the relay sends the peer credential to whatever the query names:
// - file: an id of 1 to 64 characters of [A-Za-z0-9.-], "_", the size as 1 to 18
//   digits, with no more blocks than a block index can count;
// - ip: a dotted IPv4 address the peer address rules accept;
// - port: 1 to 65535.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct StreamQuery {
  enum class Error { kNone, kShape, kFile, kAddress, kPort };

  Error error = Error::kNone;
  std::string file;  // the whole file value
  int64_t size = 0;
  std::string ip;
  uint16_t port = 0;

  bool IsValid() const { return error == Error::kNone; }
};

// `query`: the URL-decoded text after "?".
StreamQuery ParseStreamQuery(std::string_view query, bool allowLoopback);
