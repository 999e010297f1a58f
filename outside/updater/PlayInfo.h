// What the Updater reads from the play request the launcher leaves for "bbs play":
// the stream's file key, and the address and port of the peer to ask first, which
// become the query of the launcher's stream URL that the player opens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace updater {

struct StreamTarget {
  std::string file;
  std::string ip;
  std::string port;
};

// The fields "file", "ip" and "port" (texts or numbers) of the JSON object `text`;
// nothing when it does not parse or one of them is missing or empty.
std::optional<StreamTarget> ParsePlayInfo(const std::string& text);

// http://127.0.0.1:<launcherPort>/_http_stream?file=..&ip=..&port=.. with each value
// percent-encoded.
std::string StreamUrl(uint16_t launcherPort, const StreamTarget& target);

}  // namespace updater
